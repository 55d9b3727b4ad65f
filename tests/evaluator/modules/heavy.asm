; heavy: a legitimate module that works hard. Each cell of the new row is the sum, modulo
; 256, of 300 bytes of the old row read round the 17 cells from 8 to the left to 8 to the
; right of it (each of the first 11 of them 18 times, the other 6 17 times). A generation
; runs about 100 million instructions: slow, but well inside the time budget.

bits 16
org 256

        push    si
        mov     dx, 320                 ; cells of the row
cell:
        xor     al, al
        mov     si, -8
        mov     cx, 300
step:
        add     al, [bp+si]             ; SS: the old plane
        inc     si
        cmp     si, 9
        jne     next
        mov     si, -8
next:
        loop    step
        stosb                           ; ES:DI, the new plane
        inc     bp
        dec     dx
        jnz     cell
        pop     si
        retf
