/* unpack_linux.S - the loader in front of the packed Linux stub.
 *
 * The packed stub is an ELF file with two loadable segments: this code and the stream, read
 * and executed where the file maps them; and the stub's memory, writable and not executable,
 * at the addresses the stub was linked for, empty until the loader fills it (the kernel maps
 * it zeroed, as .bss). The loader unpacks the stub's code and constants into it (the stream's
 * format is described in src/pack/exe/stub_stream.h), undoes the call filter, makes the
 * pages of code read and execute (mprotect, the one system call it adds) and jumps to the
 * stub's entry with the stack as the kernel left it. No page is ever writable and executable
 * at once. Position-independent: everything it reads lies behind it, found through RIP.
 *
 * Registers while decoding: RSI the stream, RDI the image, DL the flag bits with a marker bit
 * behind them, DH 1 after a literal (0 at the start), RBX the
 * last offset, RBP the image's end, RCX a number read or a length. The stack holds the stub's
 * entry, the length to protect and the image's address; the last `ret` enters the stub.
 */
    .text
    .globl _start
_start:
    lea image_address(%rip), %rsi
    lodsl
    xchg %eax, %edi
    lodsl
    lea (%rdi,%rax), %rbp
    lodsl
    push %rax                  /* the stub's entry, for the last ret */
    lodsl
    push %rax                  /* the length to make read and execute */
    push %rdi                  /* the image's address */
    mov $0x80, %edx
    push $1
    pop %rbx
next_item:
    cmp %rbp, %rdi
    jae unpacked
    call bit
    jnc literal
    test %dh, %dh
    jz new_offset
    call bit
    jnc new_offset
    call number
    jmp copy
literal:
    movsb
    mov $1, %dh
    jmp next_item
new_offset:
    call number
    dec %ecx
    shl $8, %ecx
    lodsb
    mov %al, %cl
    inc %ecx
    mov %ecx, %ebx
    call number
    inc %ecx
copy:
    push %rsi
    mov %rdi, %rsi
    sub %rbx, %rsi
    rep movsb
    pop %rsi
    mov $0, %dh
    jmp next_item

/* The next bit in CF. */
bit:
    add %dl, %dl
    jnz 1f
    lodsb
    adc %al, %al
    mov %al, %dl
1:  ret

/* A gamma number in ECX. */
number:
    push $1
    pop %rcx
1:  call bit
    jnc 2f
    call bit
    adc %ecx, %ecx
    jmp 1b
2:  ret

/* The filter: each E8 byte's 32-bit operand less the operand's own address. Then the
 * code's pages become read and execute: mprotect(first page, length, PROT_READ | PROT_EXEC). */
unpacked:
    pop %rsi
    push %rsi
    lea -4(%rbp), %rcx
1:  cmp %rcx, %rsi
    jae 2f
    lodsb
    cmp $0xE8, %al
    jne 1b
    sub %esi, (%rsi)
    lodsl
    jmp 1b
2:  pop %rdi
    and $-4096, %edi
    pop %rsi
    push $5
    pop %rdx
    push $10
    pop %rax
    syscall
    ret

    /* Kept readable in the file for tools that look for it. */
    .ascii "xxxkOZaUt?\0"
image_address:  .long 0
image_size:     .long 0
entry_address:  .long 0
protect_size:   .long 0
stream:
