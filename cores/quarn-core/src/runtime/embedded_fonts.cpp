// The fonts the program carries, embedded at build time from the system's font packages
// (paths from CMake); no font file is part of the sources. The CJK face is cores/carried-fonts'.
#include "carried_fonts/carried_fonts.hpp"
#include "quarn/text.hpp"

#define QUARN_STR2(x) #x
#define QUARN_STR(x) QUARN_STR2(x)

// The read-only data section, as the object format names it; COFF knows no section stack,
// so the code section is taken up again by name.
#ifdef _WIN32
#define QUARN_RODATA_SECTION ".section .rdata$quarn_fonts,\"dr\"\n"
#define QUARN_SECTION_END ".text\n"
#else
#define QUARN_RODATA_SECTION ".section .rodata\n"
#define QUARN_SECTION_END ".previous\n"
#endif

#define QUARN_INCBIN(sym, path)                                  \
    __asm__(QUARN_RODATA_SECTION ".global " #sym                 \
                                 "_begin\n"                      \
                                 ".balign 16\n" #sym             \
                                 "_begin:\n"                     \
                                 ".incbin \"" path               \
                                 "\"\n"                          \
                                 ".global " #sym "_end\n" #sym   \
                                 "_end:\n"                       \
                                 ".byte 0\n" QUARN_SECTION_END); \
    extern "C" const uint8_t sym##_begin[];                      \
    extern "C" const uint8_t sym##_end[];

QUARN_INCBIN(quarn_font_inter_regular, QUARN_STR(QUARN_FONT_INTER_REGULAR))
QUARN_INCBIN(quarn_font_inter_medium, QUARN_STR(QUARN_FONT_INTER_MEDIUM))
QUARN_INCBIN(quarn_font_inter_semibold, QUARN_STR(QUARN_FONT_INTER_SEMIBOLD))
QUARN_INCBIN(quarn_font_dejavu_sans, QUARN_STR(QUARN_FONT_DEJAVU_SANS))
QUARN_INCBIN(quarn_font_dejavu_sans_mono, QUARN_STR(QUARN_FONT_DEJAVU_SANS_MONO))

namespace quarn::embedded_fonts {

namespace {
std::span<const uint8_t> span_of(const uint8_t* b, const uint8_t* e) {
    return {b, static_cast<size_t>(e - b)};
}
}  // namespace

std::span<const uint8_t> inter_regular() {
    return span_of(quarn_font_inter_regular_begin, quarn_font_inter_regular_end);
}
std::span<const uint8_t> inter_medium() {
    return span_of(quarn_font_inter_medium_begin, quarn_font_inter_medium_end);
}
std::span<const uint8_t> inter_semibold() {
    return span_of(quarn_font_inter_semibold_begin, quarn_font_inter_semibold_end);
}
std::span<const uint8_t> dejavu_sans() {
    return span_of(quarn_font_dejavu_sans_begin, quarn_font_dejavu_sans_end);
}
std::span<const uint8_t> dejavu_sans_mono() {
    return span_of(quarn_font_dejavu_sans_mono_begin, quarn_font_dejavu_sans_mono_end);
}
std::span<const uint8_t> noto_sans_cjk() {
    return korvane::carried_cjk_font();
}

}  // namespace quarn::embedded_fonts
