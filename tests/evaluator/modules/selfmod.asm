; selfmod: a module that never returns and rewrites its own code on every turn of its
; loop, so that the emulator has to translate it again each time.

bits 16
org 256

again:
        inc     byte [cs:patch+1]
patch:
        mov     al, 0
        jmp     again
