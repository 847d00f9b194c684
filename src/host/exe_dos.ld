/* exe_dos.ld - lays out the DOS program as an MZ .EXE with everything in one segment.
 *
 * The 32-byte MZ header is written here, its fields computed from the layout, so that
 * `objcopy -O binary` yields the finished .EXE: the header at file offset 0, then code,
 * constants and initialised data from address 0 at file offset 32. CS, DS, ES and SS are all
 * the load segment, so the image needs no relocations. .bss and the stack follow the image in
 * memory only; the header's minimum allocation reserves them and the start-up zeroes .bss.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_SIZE = 32;
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 2048;

SECTIONS
{
    /* At an address of its own, out of the way of the image's addresses. */
    .mz_header 0x100000 : AT(0)
    {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(__file_size % 512)                        /* bytes in the last page */
        SHORT((__file_size + 511) / 512)                /* pages, the last one partly used */
        SHORT(0)                                        /* relocations */
        SHORT(HEADER_SIZE / 16)                         /* header size in paragraphs */
        SHORT(__extra_paragraphs)                       /* minimum allocation */
        SHORT(0xFFFF)                                   /* maximum: all there is, so that the
                                                           PSP's top of memory is memory's top,
                                                           where DOS 2.11 leaves the name */
        SHORT(0)                                        /* SS, relative to the load segment */
        SHORT(__stack_top)                              /* SP */
        SHORT(0)                                        /* checksum, unused */
        SHORT(_start)                                   /* IP */
        SHORT(0)                                        /* CS, relative to the load segment */
        SHORT(HEADER_SIZE - 4)                          /* relocation table, empty */
        SHORT(0)                                        /* overlay number */
        LONG(0)
    }

    .image 0 : AT(HEADER_SIZE)
    {
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        __constructors_start = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        __constructors_end = .;
    }
    __image_end = .;
    __file_size = HEADER_SIZE + __image_end;

    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    __stack_top = ALIGN(__bss_end, 4) + STACK_SIZE;
    /* DOS loads whole paragraphs of the image; what lies above them must be allocated. */
    __extra_paragraphs = (__stack_top - ALIGN(__image_end, 16) + 15) / 16;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.debug*) }
}

ASSERT(__constructors_end == __constructors_start, "global constructors: the start-up never runs them")
ASSERT(__stack_top <= 0xFFF0, "code, data, .bss and the stack must fit one 64 KB segment")
ASSERT(_start < __image_end, "the entry must lie in the image")
