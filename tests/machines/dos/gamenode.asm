; gamenode.asm: a game node's part in the emulator tests, a DOS .COM program
; (nasm -f bin). It runs the script in C:\SCRIPT.TXT and writes one line per
; step into C:\REPORT.TXT, which it empties first: the emulators give no exit
; status that can be trusted, and dosemu2 boots the program as its shell, so
; there is no command tail either.
;
; Script steps, letters and hex digits, blanks and line ends between them:
;   N<path>;        the file that O and T open
;   O<mm>           opens it with open mode mm and holds it    -> "O mm cccc"
;   T<mm>           opens it with mode mm and closes it again  -> "T mm cccc"
;   L<oooooooo><llllllll>  locks bytes o.. of length l (21h/5Ch) -> "L cccc"
;   U<oooooooo><llllllll>  unlocks them                        -> "U cccc"
;   C               closes the held handle                     -> "C cccc"
;   W<c>            reports "W c", then waits until the first byte of
;                   C:\GO.TXT is c or later (at most about 90 s) -> "G c",
;                   or "X c" when it waited too long
; cccc is the DOS result in hex: 0000 done, otherwise the error code. At the
; end of the script the program reports "E" and exits with code 0; a script
; it cannot read or a step it does not know ends it with code 1.
;
; -DDOSEMU: ends with dosemu2's helper call (INT E6h, AX=FFFFh, BX=code),
; which makes dosemu2 exit; otherwise with INT 21h AH=4Ch.
        cpu 386
        org 100h

SCRIPTMAX equ 4000
WAITTICKS equ 1638                  ; 90 s of 18.2 ticks

start:
        cld
        mov ah, 3Ch                 ; an empty report
        xor cx, cx
        mov dx, repname
        int 21h
        jc die
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov ax, 3D00h               ; the whole script into memory
        mov dx, scrname
        int 21h
        jc die
        mov bx, ax
        mov ah, 3Fh
        mov cx, SCRIPTMAX
        mov dx, script
        int 21h
        jc die
        mov di, script
        add di, ax
        mov byte [di], 0
        mov ah, 3Eh
        int 21h
        mov si, script

next:   lodsb
        test al, al
        jz finish
        cmp al, ' '
        jbe next
        cmp al, 'N'
        je step_name
        cmp al, 'O'
        je step_open
        cmp al, 'T'
        je step_try
        cmp al, 'L'
        je step_lock
        cmp al, 'U'
        je step_unlock
        cmp al, 'C'
        je step_close
        cmp al, 'W'
        je step_wait
        jmp die

step_name:
        mov di, target
.copy:  lodsb
        test al, al
        jz die
        cmp al, ';'
        je .done
        stosb
        jmp .copy
.done:  mov byte [di], 0
        jmp next

; O and T: AL = 'O' or 'T'
step_open:
step_try:
        mov [letter], al
        mov cx, 2
        call gethex
        mov [mode], al
        call linestart
        mov al, [mode]
        call puthex2
        call putspace
        mov al, [mode]
        mov ah, 3Dh
        mov dx, target
        int 21h
        jc .failed
        cmp byte [letter], 'T'
        je .closeit
        mov [handle], ax
        xor ax, ax
        jmp .report
.closeit:
        mov bx, ax
        mov ah, 3Eh
        int 21h
        xor ax, ax
        jmp .report
.failed:
.report:
        call puthex4
        call lineend
        jmp next

step_lock:
step_unlock:
        mov [letter], al
        mov cx, 8
        call gethex                 ; offset in EAX
        mov [offset], eax
        mov cx, 8
        call gethex
        mov [length], eax
        mov al, 0                   ; 5C00h locks, 5C01h unlocks
        cmp byte [letter], 'U'
        jne .go
        mov al, 1
.go:    mov ah, 5Ch
        mov bx, [handle]
        mov cx, [offset + 2]
        mov dx, [offset]
        push si
        mov si, [length + 2]
        mov di, [length]
        int 21h
        pop si
        jc .report
        xor ax, ax
.report:
        push ax
        call linestart
        pop ax
        call puthex4
        call lineend
        jmp next

step_close:
        mov [letter], al
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
        jc .report
        xor ax, ax
.report:
        push ax
        call linestart
        pop ax
        call puthex4
        call lineend
        jmp next

step_wait:
        mov byte [letter], 'W'
        lodsb
        mov [want], al
        call linestart
        mov al, [want]
        call putc
        call lineend
        mov ah, 0
        int 1Ah
        mov [t0], dx
.poll:  mov ax, 3D40h               ; deny-none read: it takes no host lock
        mov dx, goname
        int 21h
        jc .later
        mov bx, ax
        mov ah, 3Fh
        mov cx, 1
        mov dx, gobyte
        int 21h
        mov ah, 3Eh
        int 21h
        mov al, [gobyte]
        cmp al, [want]
        jb .later
        mov byte [letter], 'G'
        jmp .report
.later: mov ax, 1680h               ; give the host the rest of this time slice
        int 2Fh
        mov ah, 0
        int 1Ah
        sub dx, [t0]
        cmp dx, WAITTICKS
        jb .poll
        mov byte [letter], 'X'
.report:
        call linestart
        mov al, [want]
        call putc
        call lineend
        jmp next

finish:
        mov byte [letter], 'E'
        call linestart
        dec word [linelen]          ; no blank after E
        call lineend
        xor al, al
        jmp quit
die:    mov al, 1

quit:                               ; AL = exit code
%ifdef DOSEMU
        mov bl, al
        xor bh, bh
        mov ax, 0FFFFh
        int 0E6h
%endif
        mov ah, 4Ch
        int 21h

; gethex: CX hex digits at SI -> EAX (an unknown digit ends the program)
gethex: xor edx, edx
.d:     lodsb
        cmp al, 'a'
        jb .upper
        sub al, 'a' - 'A'
.upper: sub al, '0'
        jb die
        cmp al, 9
        jbe .add
        sub al, 'A' - '0' - 10
        cmp al, 10
        jb die
        cmp al, 15
        ja die
.add:   shl edx, 4
        movzx eax, al
        or edx, eax
        loop .d
        mov eax, edx
        ret

; The report line: linestart puts the letter and a blank, put* add to it,
; lineend appends it with CR LF to C:\REPORT.TXT.
linestart:
        mov word [linelen], 0
        mov al, [letter]
        call putc
putspace:
        mov al, ' '
putc:   push bx
        mov bx, [linelen]
        mov [line + bx], al
        inc word [linelen]
        pop bx
        ret
puthex4:
        push ax
        mov al, ah
        call puthex2
        pop ax
puthex2:
        push ax
        shr al, 4
        call .nib
        pop ax
.nib:   and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe putc
        add al, 7
        jmp putc
lineend:
        push si
        mov al, 13
        call putc
        mov al, 10
        call putc
        mov ax, 3D01h
        mov dx, repname
        int 21h
        jc .r
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov ah, 40h
        mov cx, [linelen]
        mov dx, line
        int 21h
        mov ah, 3Eh
        int 21h
.r:     pop si
        ret

scrname:    db 'C:\SCRIPT.TXT', 0
repname:    db 'C:\REPORT.TXT', 0
goname:     db 'C:\GO.TXT', 0
handle:     dw 0
t0:         dw 0
linelen:    dw 0
offset:     dd 0
length:     dd 0
letter:     db 0
mode:       db 0
want:       db 0
gobyte:     db 0
target:     times 80 db 0
line:       times 40 db 0
script:
