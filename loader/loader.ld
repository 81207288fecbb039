/* The loader in RAM from LOADER_ORIGIN (given with --defsym): the header Go
 * reads first, code and constants, then zeroed data and the stack. */
ENTRY(loader_main)
SECTIONS
{
    . = LOADER_ORIGIN;
    .text : {
        KEEP(*(.header))
        *(.text*)
        *(.rodata*)
        *(.data*)
        . = ALIGN(4);
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
        . += 1024;
        . = ALIGN(8);
        __stack_top = .;
    }
    /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
