; og8: the default two-dimensional world of eight one-bit neighbours as an own-code
; module. Each cell's new byte is the table entry at (own byte << 8) | neighbour byte, the
; neighbour byte holding plane 0 (bit 7) of NW N NE SW S SE W E from bit 7 down to bit 0.
; Like the built-in wrapped kernel it also repeats column 1 in column 321 of the new row
; and leaves column 0 alone. The driver has already prepared the border ring.
;
; Entry (far call, once per row): SS:BP = old plane at (row, 1), ES:DI = new plane at
; (row, 1), DS = lookup table. Four cells are made at a time from dword loads and leave as
; one aligned dword store: stores are what an emulator makes dear.
; Exit: BP and DI 320 further on; SI, DS, ES, FS and the stack untouched. The high halves
; of EBP and EDI serve as a loop counter and as the keeper of column 1 meanwhile.

bits 16
cpu 386
org 256

%define ROW 322

; ECX := the new bytes of the four cells at SS:BP .. SS:BP+3.
; Uses EAX, EDX, BX.
%macro QUAD 0
        mov     eax, [bp-ROW-1]         ; NW
        and     eax, 0x80808080
        mov     edx, [bp-ROW]           ; N
        and     edx, 0x80808080
        shr     edx, 1
        or      eax, edx
        mov     edx, [bp-ROW+1]         ; NE
        and     edx, 0x80808080
        shr     edx, 2
        or      eax, edx
        mov     edx, [bp+ROW-1]         ; SW
        and     edx, 0x80808080
        shr     edx, 3
        or      eax, edx
        mov     edx, [bp+ROW]           ; S
        and     edx, 0x80808080
        shr     edx, 4
        or      eax, edx
        mov     edx, [bp+ROW+1]         ; SE
        and     edx, 0x80808080
        shr     edx, 5
        or      eax, edx
        mov     edx, [bp-1]             ; W
        and     edx, 0x80808080
        shr     edx, 6
        or      eax, edx
        mov     edx, [bp+1]             ; E
        shr     edx, 7
        and     edx, 0x01010101
        or      eax, edx
        mov     edx, [bp]               ; the cells' own bytes
        mov     bl, al
        mov     bh, dl
        mov     cl, [bx]
        mov     bl, ah
        mov     bh, dh
        mov     ch, [bx]
        ror     ecx, 16
        shr     eax, 16
        shr     edx, 16
        mov     bl, al
        mov     bh, dl
        mov     cl, [bx]
        mov     bl, ah
        mov     bh, dh
        mov     ch, [bx]
        ror     ecx, 16
%endmacro

; n quads from SS:BP / ES:DI on, one aligned dword store each.
%macro QUADS 1
        and     ebp, 0xFFFF
        or      ebp, (0x10000 - %1) << 16
%%next:
        QUAD
        mov     [es:di], ecx
        add     di, 4
        add     ebp, 0x00010004         ; BP += 4; the count in the high half carries out
        jnc     %%next
%endmacro

row:
        movzx   edi, di
        test    di, 2
        jnz     oddrow

; Even rows: column 1 lies at 1 mod 4. The quad of columns 0..3 is aligned; column 0 is
; not ours, so columns 1..3 go out as a byte and an aligned word.
        dec     bp
        dec     di
        QUAD
        mov     [es:di+1], ch
        movzx   edx, ch
        shl     edx, 16
        or      edi, edx                ; keep column 1
        shr     ecx, 16
        mov     [es:di+2], cx
        add     bp, 4
        add     di, 4
        QUADS   79                      ; columns 4..319
        QUAD                            ; columns 320 and 321 (= column 1)
        mov     eax, edi
        shr     eax, 16
        mov     ch, al
        mov     [es:di], cx
        inc     bp
        inc     di
        jmp     done

; Odd rows: column 1 lies at 3 mod 4 and goes out alone; columns 2..321 are 80 aligned quads.
oddrow:
        QUAD
        mov     [es:di], cl
        movzx   edx, cl
        shl     edx, 16
        or      edi, edx                ; keep column 1
        inc     bp
        inc     di
        QUADS   79                      ; columns 2..317
        QUAD                            ; columns 318..321, 321 = column 1
        mov     eax, edi
        shr     eax, 16
        shl     eax, 24
        and     ecx, 0x00FFFFFF
        or      ecx, eax
        mov     [es:di], ecx
        add     bp, 3
        add     di, 3

done:
        movzx   ebp, bp
        movzx   edi, di
        retf
