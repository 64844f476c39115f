/* Memory layout of the STM32F446RE: 512 KiB flash, 128 KiB RAM (SRAM1 + SRAM2, contiguous).
   RAM from the bottom: .data, .bss, then the heap; the stack grows down from the top. The heap
   and stack reserves below are what the link guarantees: a .data + .bss that leaves less than
   both makes the link fail. At run time _sbrk lets the heap grow up to the stack's reserve. */

ENTRY(Reset_Handler)

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 512K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}

/* Boot and idle in QEMU take about 25 KiB of heap and 5.5 KiB of stack; an interrupt handler's
   frames come on top of the main loop's. */
_heap_reserve = 48K;
_stack_reserve = 16K;
_estack = ORIGIN(RAM) + LENGTH(RAM);
__stack_limit = _estack - _stack_reserve;

SECTIONS
{
    .isr_vector : ALIGN(4)
    {
        KEEP(*(.isr_vector))
    } > FLASH

    .text : ALIGN(4)
    {
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.glue_7) *(.glue_7t)
        KEEP(*(.init)) KEEP(*(.fini))
        . = ALIGN(4);
    } > FLASH

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
    .ARM.exidx : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; } > FLASH

    .preinit_array : ALIGN(4)
    {
        __preinit_array_start = .;
        KEEP(*(.preinit_array*))
        __preinit_array_end = .;
    } > FLASH
    .init_array : ALIGN(4)
    {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array*))
        __init_array_end = .;
    } > FLASH

    _sidata = LOADADDR(.data);
    .data : ALIGN(4)
    {
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH

    .bss (NOLOAD) : ALIGN(4)
    {
        _sbss = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    /* The reserves: the link fails when they do not fit above .bss. */
    .heap_and_stack_reserve (NOLOAD) : ALIGN(8)
    {
        _end = .;
        end = .;
        . = . + _heap_reserve;
        . = . + _stack_reserve;
    } > RAM
    ASSERT(_end + _heap_reserve <= __stack_limit, "RAM: .data + .bss leave no room for the heap reserve")

    .ARM.attributes 0 : { *(.ARM.attributes) }
}
