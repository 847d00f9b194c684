/* unpack_dos.S - the loader in front of the packed DOS program.
 *
 * DOS loads the file's body at offset 0 of the program's segment: this code, the marker, the
 * parameter block that the build's packer fills in, then the image as an LZSS stream (the
 * format is described in src/pack/exe/exe_pack.h). The image unpacks to offset 0, where this
 * code now lies, so the loader first moves itself and the stream up, behind where the image
 * will end, and carries on there. Then it decodes, and enters the image as DOS would have:
 * CS and SS the program's segment, DS the PSP; the image's start-up sets the stack pointer
 * and zeroes .bss, the scratch copy included. The packer checks that the copy lies below the
 * stack and above the image.
 *
 * Registers while decoding: DS:SI the stream, ES:DI the image, DL the flag bits with a
 * marker bit behind them (when only the marker is left, DL shifts to zero and a new flag byte
 * is due), BP the PSP.
 */
    .code16
    .text
    .globl _start
_start:
    movw %ds, %bp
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
moved:
    pushw %ds
    pushw %es
    popw %ds
    popw %es
    movw $stream, %si
    xorw %di, %di
    movb $0x80, %dl
next_item:
    cmpw image_size, %di
    jae enter
    addb %dl, %dl
    jnz have_flag
    movb (%si), %dl
    incw %si
    adcb %dl, %dl
have_flag:
    jnc match
    movsb
    jmp next_item
match:
    lodsw
    movw %ax, %cx
    shrw $12, %cx
    addw $3, %cx
    andb $0x0F, %ah
    pushw %si
    movw %di, %si
    subw %ax, %si
    decw %si
    rep movsb %es:(%si), %es:(%di)
    popw %si
    jmp next_item
enter:
    pushw %es
    pushw entry_offset
    movw %bp, %ds
    lret

    /* Kept readable in the file for tools that look for it. */
    .ascii "xxxkOZaUt?\0"
copy_paragraphs:  .word 0
moved_bytes:      .word 0
image_size:       .word 0
entry_offset:     .word 0
stream:
