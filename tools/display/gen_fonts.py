#!/usr/bin/python3
"""Generates the bitmap fonts of the display: two text fonts rendered from monospace TrueType
fonts that Debian ships, and the icon font drawn here.

    /usr/bin/python3 tools/display/gen_fonts.py [--preview DIR]

Needs python3-pil, fonts-dejavu-core and fonts-noto-mono. Writes Board/Src/Fonts/*.cpp; with
--preview also a PNG of every font, enlarged, to look at.
"""

import argparse
import pathlib

from PIL import Image, ImageDraw, ImageFont

import csource
import symbols

FIRST, LAST = 32, 126  # printable ASCII

TEXT_FONTS = [
    # name, file, cell width, cell height, source font, licence note
    dict(name="Font_11x18", file="Board/Src/Fonts/Font11x18.cpp", width=11, height=18,
         ttf="/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
         source="DejaVu Sans Mono (fonts-dejavu-core)",
         licence="Bitstream Vera Fonts licence with DejaVu changes in the public domain; "
                 "the glyphs are a bitmap rendering, the font names are not used."),
    dict(name="Font_NotoMono16x25", file="Board/Src/Fonts/FontNotoMono16x25.cpp", width=16, height=25,
         ttf="/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
         source="Noto Sans Mono Regular (fonts-noto-mono)",
         licence="SIL Open Font License 1.1 (see Board/Src/Fonts/LICENSES.md); this bitmap font is a "
                 "Modified Version under the same licence."),
]


ASCII = "".join(chr(c) for c in range(FIRST, LAST + 1))


def ink_extent(font):
    """Top and bottom of the ink of all printable ASCII glyphs, relative to the baseline."""
    ascent, _ = font.getmetrics()
    top, bottom = 10**9, -10**9
    for ch in ASCII[1:]:
        box = font.getbbox(ch)
        top, bottom = min(top, box[1] - ascent), max(bottom, box[3] - ascent)
    return top, bottom


def fit_font(ttf, width, height):
    """The largest size whose advance fits the cell width and whose ASCII ink fits its height."""
    best = None
    for size in range(6, 80):
        font = ImageFont.truetype(ttf, size)
        top, bottom = ink_extent(font)
        if font.getlength("M") <= width + 0.5 and bottom - top <= height:
            best = font
    return best


def render_text_glyph(font, ch, width, height, threshold=112):
    """One glyph as rows of booleans, the ink of all glyphs centred in the cell's height."""
    scale = 4
    big_font = ImageFont.truetype(font.path, font.size * scale)
    top, bottom = ink_extent(big_font)
    ascent, _ = big_font.getmetrics()
    baseline = (height * scale - (bottom - top)) / 2 - top
    big = Image.new("L", (width * scale, height * scale), 0)
    x = (width * scale - big_font.getlength(ch)) / 2
    ImageDraw.Draw(big).text((x, baseline - ascent), ch, font=big_font, fill=255)
    small = big.resize((width, height), Image.BOX)
    return [[small.getpixel((cx, cy)) >= threshold for cx in range(width)] for cy in range(height)]


def row_value(row, storage_bits):
    """A glyph row as one number with the leftmost pixel in the top bit of its storage."""
    v = 0
    for i, on in enumerate(row):
        if on:
            v |= 1 << (storage_bits - 1 - i)
    return v


def text_font_source(face, glyphs):
    array = face["name"] + "_glyphs"
    per_glyph = [(FIRST + i, [row_value(r, 16) for r in g]) for i, g in enumerate(glyphs)]
    per_line = 9 if face["height"] <= 18 else 13
    size = sum(len(v) for _, v in per_glyph) * 2
    return (csource.header("gen_fonts.py", f"{face['width']} x {face['height']}, codes 32..126.")
            + csource.comment(f"Rendered from {face['source']}. Licence: {face['licence']}")
            + "#include \"Fonts.h\"\n\n"
            + "namespace\n{\n// clang-format off\n"
            + "// One 16-bit word per row, leftmost pixel in bit 15.\n"
            + f"const uint16_t {array}[] = {{\n"
            + csource.glyph_rows(per_glyph, 4, per_line)
            + "\n};\n"
            + f"static_assert(sizeof {array} == {size});\n"
            + "// clang-format on\n} // namespace\n\n"
            + f"const FontDef {face['name']} = {{{face['width']}, {face['height']}, 1, {array}, {len(glyphs)}}};\n")


def symbol_font_source(glyphs):
    per_glyph = []
    for i, glyph in enumerate(glyphs):
        values = []
        for row in glyph:
            v = row_value(row, 24)
            values += [(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF]
        per_glyph.append((FIRST + i, values))
    names = ", ".join(f"{chr(32 + i)!r} {name}" for i, (name, _) in enumerate(symbols.ICONS))
    size = sum(len(v) for _, v in per_glyph)
    return (csource.header("gen_fonts.py", "24 x 24 icons, codes 32..45.")
            + csource.comment("Drawn by the generator: " + names + ".")
            + "#include \"Fonts.h\"\n\n"
            + "namespace\n{\n// clang-format off\n"
            + "// Three bytes per row, most significant first, leftmost pixel in bit 7 of the first.\n"
            + "const uint8_t Symbols_24x24_glyphs[] = {\n"
            + csource.glyph_rows(per_glyph, 2, 12)
            + "\n};\n"
            + f"static_assert(sizeof Symbols_24x24_glyphs == {size});\n"
            + "// clang-format on\n} // namespace\n\n"
            + f"const FontDef Symbols_24x24 = {{24, 24, 0, Symbols_24x24_glyphs, {len(glyphs)}}};\n")


def preview(glyph_sets, path, zoom=3):
    """Every glyph of every font in a grid, enlarged, white on dark blue."""
    rows = []
    for glyphs in glyph_sets:
        w, h = len(glyphs[0][0]), len(glyphs[0])
        per_line = 24
        lines = (len(glyphs) + per_line - 1) // per_line
        img = Image.new("RGB", (per_line * (w + 2), lines * (h + 2)), (10, 20, 60))
        for i, g in enumerate(glyphs):
            ox, oy = (i % per_line) * (w + 2) + 1, (i // per_line) * (h + 2) + 1
            for y, row in enumerate(g):
                for x, on in enumerate(row):
                    if on:
                        img.putpixel((ox + x, oy + y), (255, 255, 255))
        rows.append(img)
    width = max(r.width for r in rows)
    sheet = Image.new("RGB", (width, sum(r.height + 4 for r in rows)), (0, 0, 0))
    y = 0
    for r in rows:
        sheet.paste(r, (0, y))
        y += r.height + 4
    sheet.resize((sheet.width * zoom, sheet.height * zoom), Image.NEAREST).save(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--preview", type=pathlib.Path, help="folder for preview PNGs")
    args = parser.parse_args()
    sets = []
    for face in TEXT_FONTS:
        font = fit_font(face["ttf"], face["width"], face["height"])
        glyphs = [render_text_glyph(font, chr(c), face["width"], face["height"]) for c in range(FIRST, LAST + 1)]
        csource.write(face["file"], text_font_source(face, glyphs))
        sets.append(glyphs)
    icons = [draw(24) for _, draw in symbols.ICONS]
    csource.write("Board/Src/Fonts/Symbols24x24.cpp", symbol_font_source(icons))
    sets.append(icons)
    if args.preview:
        args.preview.mkdir(parents=True, exist_ok=True)
        preview(sets, args.preview / "fonts.png")
        print(f"preview in {args.preview / 'fonts.png'}")


if __name__ == "__main__":
    main()
