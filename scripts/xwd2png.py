#!/usr/bin/env python3
"""Converts an X window dump (xwd, 24/32-bit ZPixmap, as Xvfb gives) to PNG,
optionally cropped to x,y,w,h, optionally with a second dump (a dialog, taken
by its window id: a root dump leaves 32-bit windows black) laid over it at
its own screen position.
Usage: xwd2png.py IN.xwd OUT.png [x y w h [OVER.xwd ox oy]...]"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, 'rb').read()
    header_size = struct.unpack('>I', data[0:4])[0]
    fields = struct.unpack('>25I', data[0:100])
    (_hs, _ver, pixmap_format, depth, width, height, _xoff, byte_order, _unit, _bitorder, _pad,
     bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bprgb, _entries,
     ncolors, _ww, _wh, _wx, _wy, _bw) = fields
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit('xwd2png: only 24/32-bit ZPixmap dumps are supported')
    offset = header_size + ncolors * 12
    pixels = data[offset:]
    bpp = bits_per_pixel // 8
    shifts = [(m & -m).bit_length() - 1 for m in (red_mask, green_mask, blue_mask)]
    fmt = '<I' if byte_order == 0 else '>I'
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:(y * bytes_per_line) + width * bpp]
        out = bytearray()
        for x in range(width):
            chunk = line[x * bpp:x * bpp + bpp]
            if bpp == 3:
                chunk = chunk + b'\0' if byte_order == 0 else b'\0' + chunk
            v = struct.unpack(fmt, chunk)[0]
            out += bytes(((v & m) >> s) & 0xFF for m, s in zip((red_mask, green_mask, blue_mask), shifts))
        rows.append(bytes(out))
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b''.join(b'\0' + r for r in rows)

    def chunk(tag, body):
        return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body) & 0xFFFFFFFF)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(png)


def main():
    width, height, rows = read_xwd(sys.argv[1])
    overlays = sys.argv[7:]
    rows = [bytearray(r) for r in rows]
    for k in range(0, len(overlays) - 2, 3):
        ow, oh, orows = read_xwd(overlays[k])
        ox, oy = int(overlays[k + 1]), int(overlays[k + 2])
        for j in range(oh):
            y = oy + j
            if 0 <= y < height:
                x0, x1 = max(ox, 0), min(ox + ow, width)
                if x0 < x1:
                    rows[y][x0 * 3:x1 * 3] = orows[j][(x0 - ox) * 3:(x1 - ox) * 3]
    rows = [bytes(r) for r in rows]
    if len(sys.argv) >= 7:
        x, y, w, h = (int(v) for v in sys.argv[3:7])
        w = min(w, width - x)
        h = min(h, height - y)
        rows = [r[x * 3:(x + w) * 3] for r in rows[y:y + h]]
        width, height = w, h
    write_png(sys.argv[2], width, height, rows)


if __name__ == '__main__':
    main()
