; blocks: a block rule through the lookup table. The world is cut into 2 x 2 blocks whose
; grid shifts by one cell in both directions every generation: in even phases the blocks
; start at column 1 and row 1, in odd phases at column 0 and row 0, so that the blocks
; along the edges take in the border ring (the wrapped world's opposite edge, or zeros).
; The phase starts even when the module is bound and flips with every generation it runs.
;
; A cell's new byte is the table entry at (own byte << 8) | n, with
;   n = phase << 6 | position << 4 | TL << 3 | TR << 2 | BL << 1 | BR,
; position = 2 * (cell in the bottom row) + (cell in the right column), and TL .. BR
; plane 0 (bit 7) of the block's four cells. A table can therefore move cells inside the
; block, which no neighbourhood kernel can.
;
; Every row of the new plane is written whole, columns 0 and 321 as zero, in aligned words
; and dwords. Entry and exit as for every row routine (SS:BP, ES:DI at (row, 1), DS the
; table, FS this block); SI is saved on the stack and restored.

bits 16
cpu 386
org 256

%define ROW 322

; One cell, j = 0..3 within a quad of columns starting at an even column: the new byte is
; shifted into ECX from the top. %1 = j, %2 = column step to the block partner (+1 / -1),
; %3 = 1 when the cell is in the block's right column, %4 = 1 when in its bottom row,
; %5 = the phase. SI holds the step to the partner row (+ROW / -ROW).
%macro CELL 5
        mov     bh, [bp+%1]             ; own byte: the index's high byte
        mov     al, bh                  ; self
        mov     ah, [bp+%1+%2]          ; horizontal partner
        mov     dl, [bp+si+%1]          ; vertical partner
        mov     dh, [bp+si+%1+%2]       ; diagonal partner
        mov     bl, (%5 << 2) | (%4 << 1) | %3
  %if %4 == 0 && %3 == 0
        shl al, 1
        rcl bl, 1
        shl ah, 1
        rcl bl, 1
        shl dl, 1
        rcl bl, 1
        shl dh, 1
        rcl bl, 1
  %elif %4 == 0 && %3 == 1
        shl ah, 1
        rcl bl, 1
        shl al, 1
        rcl bl, 1
        shl dh, 1
        rcl bl, 1
        shl dl, 1
        rcl bl, 1
  %elif %4 == 1 && %3 == 0
        shl dl, 1
        rcl bl, 1
        shl dh, 1
        rcl bl, 1
        shl al, 1
        rcl bl, 1
        shl ah, 1
        rcl bl, 1
  %else
        shl dh, 1
        rcl bl, 1
        shl dl, 1
        rcl bl, 1
        shl ah, 1
        rcl bl, 1
        shl al, 1
        rcl bl, 1
  %endif
        mov     cl, [bx]
        ror     ecx, 8
%endmacro

; Cell j of a quad in phase %2 and bottom flag %3: in odd phases the blocks pair columns
; (2k, 2k+1), in even phases (2k-1, 2k).
%macro PCELL 3
  %if %2 == 1
    %if (%1 % 2) == 0
        CELL %1, 1, 0, %3, %2
    %else
        CELL %1, -1, 1, %3, %2
    %endif
  %else
    %if (%1 % 2) == 0
        CELL %1, -1, 1, %3, %2
    %else
        CELL %1, 1, 0, %3, %2
    %endif
  %endif
%endmacro

; ECX := four new cells from SS:BP on (phase %1, bottom %2).
%macro QUAD 2
        PCELL 0, %1, %2
        PCELL 1, %1, %2
        PCELL 2, %1, %2
        PCELL 3, %1, %2
%endmacro

; CX := two new cells from SS:BP on.
%macro PAIR 2
        PCELL 0, %1, %2
        PCELL 1, %1, %2
        shr     ecx, 16
%endmacro

; n quads, one aligned dword store each.
%macro QUADS 3
        and     ebp, 0xFFFF
        or      ebp, (0x10000 - %1) << 16
%%next:
        QUAD    %2, %3
        mov     [es:di], ecx
        add     di, 4
        add     ebp, 0x00010004
        jnc     %%next
%endmacro

; A whole row from column 0 (BP, DI there): %1 = row parity (1 odd), %2 = phase.
%macro WHOLEROW 2
  %if %1 == %2
    %define BOTTOM 1
  %else
    %define BOTTOM 0
  %endif
  %if BOTTOM
        mov     si, -ROW
  %else
        mov     si, ROW
  %endif
  %if %1 == 0
        ; column 0 at 0 mod 4: 80 quads, the first with column 0 cleared, then 320, 321
        QUAD    %2, BOTTOM
        and     ecx, 0xFFFFFF00
        mov     [es:di], ecx
        add     bp, 4
        add     di, 4
        QUADS   79, %2, BOTTOM
        PAIR    %2, BOTTOM
        and     cx, 0x00FF
        mov     [es:di], cx
        inc     bp                      ; column 321
        inc     di
  %else
        ; column 0 at 2 mod 4: the pair 0, 1, then 80 quads, the last with column 321 cleared
        PAIR    %2, BOTTOM
        and     cx, 0xFF00
        mov     [es:di], cx
        add     bp, 2
        add     di, 2
        QUADS   79, %2, BOTTOM
        QUAD    %2, BOTTOM
        and     ecx, 0x00FFFFFF
        mov     [es:di], ecx
        add     bp, 3                   ; column 321
        add     di, 3
  %endif
        jmp     finish
  %undef BOTTOM
%endmacro

row:
        push    si
        movzx   ebp, bp
        cmp     bp, ROW + 1
        jne     samegen
        xor     byte [fs:phase], 1      ; a new generation: the grid moves
samegen:
        dec     bp                      ; work from column 0
        dec     di
        test    byte [fs:phase], 1
        jnz     oddphase
        test    di, 2
        jnz     evenphase_oddrow
        WHOLEROW 0, 0
evenphase_oddrow:
        WHOLEROW 1, 0
oddphase:
        test    di, 2
        jnz     oddphase_oddrow
        WHOLEROW 0, 1
oddphase_oddrow:
        WHOLEROW 1, 1

finish:
        movzx   ebp, bp
        pop     si
        retf

; The phase of the next generation, flipped before it starts (so the first is even).
phase:  db      1
