/* unpack_dos.S - the loader in front of the packed DOS program.
 *
 * DOS loads the file's body at offset 0 of the program's segment: this code, the marker, the
 * parameter block that the build's packer fills in, then the image as a packed stream (the
 * format is described in src/pack/exe/stub_stream.h). First the processor: the image is 386
 * code, so on anything older the loader says so and ends with status 2. Everything up to
 * `cpu_checked` must be an 8086 instruction (tests/check_dos_loader_8086.sh holds it to that).
 *
 * The image unpacks to offset 0, where this code now lies, so the loader then moves itself and
 * the stream up, behind where the image will end, and carries on there. It decodes, undoes the
 * call filter, and enters the image as DOS would have: CS and SS the program's segment,
 * DS the PSP; the image's start-up sets the stack pointer and zeroes .bss, the scratch copy
 * included. The packer checks that the copy lies below the stack and above the image.
 *
 * Registers while decoding: DS:SI the stream, ES:DI the image, DL the flag bits with a marker
 * bit behind them (when only the marker is left, DL shifts to zero and a new flag byte is
 * due), BX the last offset, BP the image's size, CX a number read or a length; the PSP waits
 * on the stack.
 */
    .code16
    .text
    .globl _start
_start:
    /* Flags bits 12 to 15: an 8086 keeps them all set, a 286 in real mode all clear; a 386
     * takes bit 14 at least (bits 12 and 13 may stay as a V86 monitor holds them) and keeps
     * bit 15 clear. */
    pushf
    movw $0x7000, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    popf
    andb $0xF0, %ah
    jle too_old          /* zero: a 286; negative: an 8086 or 80186 */
cpu_checked:
    pushw %ds
    pushw %cs
    popw %ds
    movw %ds, %ax
    addw copy_paragraphs, %ax
    movw %ax, %es
    xorw %si, %si
    xorw %di, %di
    movw moved_bytes, %cx
    cld
    rep movsb
    pushw %es
    pushw $moved
    lret
too_old:
    pushw %cs
    popw %ds
    movw $too_old_text, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C02, %ax
    int $0x21
moved:
    pushw %ds
    pushw %es
    popw %ds
    popw %es
    movw image_size, %bp
    movw $stream, %si
    xorw %di, %di
    movb $0x80, %dl
    xorw %bx, %bx
    incw %bx
    jmp after_match
literal:
    movsb
after_literal:
    cmpw %bp, %di
    jae unpacked
    call bit
    jnc literal
    call bit
    jnc new_offset
    call number
    jmp copy
new_offset:
    call number
    decw %cx
    movb %cl, %ah
    lodsb
    incw %ax
    xchgw %ax, %bx
    call number
    incw %cx
copy:
    pushw %si
    movw %di, %si
    subw %bx, %si
    rep movsb %es:(%si), %es:(%di)
    popw %si
after_match:
    cmpw %bp, %di
    jae unpacked
    call bit
    jnc literal
    jmp new_offset

/* The next bit in CF. */
bit:
    addb %dl, %dl
    jnz 1f
    lodsb
    adcb %al, %al
    movb %al, %dl
1:  ret

/* A gamma number in CX. */
number:
    movw $1, %cx
1:  call bit
    jnc 2f
    call bit
    adcw %cx, %cx
    jmp 1b
2:  ret

/* The filter: each E8 byte's 32-bit operand less the operand's own offset. */
unpacked:
    pushw %es
    popw %ds
    xorl %esi, %esi
    leaw -4(%bp), %cx
1:  cmpw %cx, %si
    jae enter
    lodsb
    cmpb $0xE8, %al
    jne 1b
    subl %esi, (%si)
    lodsl
    jmp 1b
enter:
    popw %ax
    pushw %es
    pushw %cs:entry_offset
    movw %ax, %ds
    lret

too_old_text:
    .ascii "Needs a 386 or later.\r\n$"
    /* Kept readable in the file for tools that look for it. */
    .ascii "xxxkOZaUt?\0"
copy_paragraphs:  .word 0
moved_bytes:      .word 0
image_size:       .word 0
entry_offset:     .word 0
stream:
