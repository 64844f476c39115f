#!/usr/bin/python3
"""Generates the start-up splash picture: 320 x 240, a palette of 32 colours, run-length encoded.

    /usr/bin/python3 tools/display/gen_splash.py [--preview FILE.png]

Needs python3-pil and fonts-dejavu-core. Writes Board/Src/VELIRRle.cpp; with --preview also the
picture as the display shows it (after the reduction to RGB565).
"""

import argparse
import pathlib

from PIL import Image, ImageDraw, ImageFilter, ImageFont

import csource

WIDTH, HEIGHT = 320, 240
COLOURS = 32
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CONDENSED = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"

NAVY = (8, 20, 44)
TEAL = (10, 58, 74)
AMBER = (242, 169, 0)
WHITE = (246, 248, 250)
MIST = (170, 196, 214)


def centred(draw, y, text, font, fill, spacing=0):
    """text centred horizontally with its top at y; spacing adds pixels between letters."""
    widths = [draw.textlength(c, font=font) for c in text]
    total = sum(widths) + spacing * (len(text) - 1)
    x = (WIDTH - total) / 2
    for c, w in zip(text, widths):
        draw.text((x, y), c, font=font, fill=fill)
        x += w + spacing


def resistor(draw, y, colour):
    """A resistor symbol across the picture: leads, a zig-zag body, a dot at each end."""
    left, right = 70, 250
    draw.line([(24, y), (left, y)], fill=colour, width=3)
    draw.line([(right, y), (WIDTH - 24, y)], fill=colour, width=3)
    zig = 12
    step = (right - left) / zig
    points = [(left, y)]
    for i in range(1, zig):
        points.append((left + i * step, y + (-11 if i % 2 else 11)))
    points.append((right, y))
    draw.line(points, fill=colour, width=3, joint="curve")
    for x in (24, WIDTH - 24):
        draw.ellipse([x - 5, y - 5, x + 5, y + 5], fill=colour)


def picture():
    img = Image.new("RGB", (WIDTH, HEIGHT))
    d = ImageDraw.Draw(img)
    # Calm vertical gradient in a few wide bands (each band one colour, so rows stay short runs).
    bands = 10
    for i in range(bands):
        t = i / (bands - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(NAVY, TEAL))
        d.rectangle([0, i * HEIGHT // bands, WIDTH, (i + 1) * HEIGHT // bands], fill=colour)

    # The name, with a soft glow behind it.
    title = ImageFont.truetype(BOLD, 70)
    glow = Image.new("L", (WIDTH, HEIGHT), 0)
    centred(ImageDraw.Draw(glow), 38, "VELIR", title, 255, spacing=6)
    glow = glow.filter(ImageFilter.GaussianBlur(6)).point(lambda v: v * 0.45)
    img.paste(Image.new("RGB", (WIDTH, HEIGHT), AMBER), (0, 0), glow)
    d = ImageDraw.Draw(img)
    centred(d, 38, "VELIR", title, WHITE, spacing=6)

    resistor(d, 140, AMBER)

    centred(d, 166, "Programmable Resistance Decade", ImageFont.truetype(CONDENSED, 19), WHITE)
    centred(d, 194, "0 \u03a9 \u2013 10 M\u03a9   \u00b7   0.1 \u03a9 steps", ImageFont.truetype(REGULAR, 14), MIST)
    centred(d, 218, "8 decades  \u00b7  SCPI over USB", ImageFont.truetype(REGULAR, 11), MIST)
    return img


def rgb565(c):
    r, g, b = c
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def expand565(v):
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def encode(indexed, palette):
    """Per row, pairs (count 1..255, index)."""
    data = []
    for y in range(HEIGHT):
        row = [indexed.getpixel((x, y)) for x in range(WIDTH)]
        x = 0
        while x < WIDTH:
            run = 1
            while x + run < WIDTH and run < 255 and row[x + run] == row[x]:
                run += 1
            data += [run, row[x]]
            x += run
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--preview", type=pathlib.Path, help="PNG of the picture as shown")
    args = parser.parse_args()

    indexed = picture().quantize(colors=COLOURS, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    flat = indexed.getpalette()[:COLOURS * 3]
    palette = [rgb565(tuple(flat[i * 3:i * 3 + 3])) for i in range(COLOURS)]
    data = encode(indexed, palette)
    wire = [((v & 0xFF) << 8) | (v >> 8) for v in palette]

    text = (csource.header("gen_splash.py", "The start-up splash picture.")
            + "#include \"VELIRRle.h\"\n\n"
            + "namespace\n{\n// clang-format off\n"
            + f"// {COLOURS} colours, RGB565 in wire byte order (high byte first in memory).\n"
            + "const uint16_t kPalette[] = {\n" + csource.hex_rows(wire, 4, 8) + "\n};\n\n"
            + f"// {HEIGHT} rows of {WIDTH} pixels as pairs (count, palette index).\n"
            + "const uint8_t kData[] = {\n" + csource.hex_rows(data, 2, 16) + "\n};\n"
            + f"static_assert(sizeof kData == {len(data)});\n"
            + "// clang-format on\n} // namespace\n\n"
            + f"const RleImage RlePicture = {{{HEIGHT}, {WIDTH}, kPalette, kData}};\n")
    csource.write("Board/Src/VELIRRle.cpp", text)
    print(f"{len(data)} bytes of run-length data")
    if args.preview:
        shown = Image.new("RGB", (WIDTH, HEIGHT))
        shown.putdata([expand565(palette[i]) for i in indexed.getdata()])
        shown.save(args.preview)
        print(f"preview in {args.preview}")


if __name__ == "__main__":
    main()
