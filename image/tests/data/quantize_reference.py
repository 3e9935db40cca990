#!/usr/bin/env python3
"""Reference results for the colour quantiser tests, written straight from the
rules (exact map, median cut, nearest entry, error diffusion, uniform cube)
with nothing but the standard library. Prints one FNV-1a hash per case over
the colour count, the used entries and the indexes; quantize_test.cpp holds
the printed values."""


def test_image(w, h, seed=1):
    s, px = seed, []
    for y in range(h):
        for x in range(w):
            s = (s * 1103515245 + 12345) & 0xFFFFFFFF
            px.append(((x * 5 + ((s >> 16) & 15)) & 255,
                       (y * 5 + ((s >> 20) & 15)) & 255,
                       ((x + y) * 3 + ((s >> 24) & 31)) & 255))
    return px


def fnv(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def nearest(c, entries):
    best, bsq, bw = 0, None, None
    for i, e in enumerate(entries):
        d = [c[k] - e[k] for k in range(3)]
        sq = sum(v * v for v in d)
        w = 77 * abs(d[0]) + 150 * abs(d[1]) + 29 * abs(d[2])
        if bsq is None or sq < bsq or (sq == bsq and w < bw):
            best, bsq, bw = i, sq, w
    return best


def trunc8(v):  # division by 8 truncating toward zero
    return -((-v) // 8) if v < 0 else v // 8


def diffuse(px, w, h, choose, spread):
    cur = [[0] * 3 for _ in range(w + 2)]
    nxt = [[0] * 3 for _ in range(w + 2)]
    out = []
    for y in range(h):
        for x in range(w):
            p = px[y * w + x]
            v = [min(255, max(0, p[k] + trunc8(cur[x + 1][k]))) for k in range(3)]
            idx, e = choose(v)
            out.append(idx)
            for k in range(3):
                err = v[k] - e[k]
                cur[x + 2][k] += spread[0] * err
                nxt[x][k] += spread[1] * err
                nxt[x + 1][k] += spread[2] * err
                nxt[x + 2][k] += spread[3] * err
        cur, nxt = nxt, [[0] * 3 for _ in range(w + 2)]
    return out


def diffuse_gray(vals, w, h, choose):
    """The 1-channel diffusion: one error per pixel, against the green byte of
    the chosen entry, 3/8 right, 1/8 below left, 2/8 below, 2/8 below right."""
    cur, nxt, out = [0] * (w + 2), [0] * (w + 2), []
    for y in range(h):
        for x in range(w):
            v = min(255, max(0, vals[y * w + x] + trunc8(cur[x + 1])))
            idx, green = choose(v)
            out.append(idx)
            err = v - green
            cur[x + 2] += 3 * err
            nxt[x] += err
            nxt[x + 1] += 2 * err
            nxt[x + 2] += 2 * err
        cur, nxt = nxt, [0] * (w + 2)
    return out


def cell_of(c):
    return (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3)


def median_cut(px, w, h, count, dither, key=None):
    entries, index = [], {}
    for p in px:
        if p not in index:
            index[p] = len(entries)
            entries.append(p)
    if len(entries) <= count:
        return len(entries), entries, [index[p] for p in px]
    if key is not None:
        dither = False
    counts = {}
    for p in px:
        if p != key:
            c = cell_of(p)
            counts[c] = counts.get(c, 0) + 1
    vals = lambda c: ((c >> 10) & 31, (c >> 5) & 31, c & 31)
    boxes = [sorted(counts)]
    target = count - 1 if key is not None else count
    follow = {0: (0, 1, 2), 1: (1, 0, 2), 2: (2, 1, 0)}
    while len(boxes) < target:
        choice, widest = None, -1
        for b, cells in enumerate(boxes):
            if len(cells) <= 1:
                continue
            for ch in range(3):
                ext = max(vals(c)[ch] for c in cells) - min(vals(c)[ch] for c in cells)
                if ext > widest:
                    widest, choice = ext, (b, ch)
        if choice is None:
            break
        b, ch = choice
        order = follow[ch]
        cells = sorted(boxes[b], key=lambda c: tuple(vals(c)[k] for k in order))
        half = sum(counts[c] for c in cells) // 2
        run, split = counts[cells[0]], 1
        while split + 1 < len(cells) and run + counts[cells[split]] <= half:
            run += counts[cells[split]]
            split += 1
        boxes[b] = cells[:split]
        boxes.append(cells[split:])
    colours = []
    for cells in boxes:
        n = sum(counts[c] for c in cells)
        col = []
        for k in range(3):
            v = sum(vals(c)[k] * counts[c] for c in cells) * 8 // n
            col.append(v + (v >> 5))
        colours.append(tuple(col))
    entries = colours + [(0, 0, 0)] * (count - len(colours))
    memo = {}

    def idx_of(c):
        if c not in memo:
            memo[c] = nearest(tuple(v * 8 for v in vals(c)), colours)
        return memo[c]

    if key is not None:
        entries[len(colours)] = key
    if dither:
        out = diffuse(px, w, h, lambda v: (idx_of(cell_of(v)), entries[idx_of(cell_of(v))]),
                      (3, 1, 2, 2))
    else:
        out = [len(colours) if p == key else idx_of(cell_of(p)) for p in px]
    return len(colours) + (1 if key is not None else 0), entries, out


RG = [0, 36, 73, 109, 146, 182, 219, 255]
BL = [0, 85, 170, 255]


def cube_cell(c):
    r = (2 * c[0] * 7 + 255) // 510
    g = (2 * c[1] * 7 + 255) // 510
    b = (2 * c[2] * 3 + 255) // 510
    return r * 32 + g * 4 + b


def cube_colour(k):
    return (RG[k >> 5], RG[(k >> 2) & 7], BL[k & 3])


def uniform(px, w, h, count, dither):
    if dither:
        cells = diffuse(px, w, h, lambda v: (cube_cell(v), cube_colour(cube_cell(v))), (3, 2, 2, 1))
    else:
        cells = [cube_cell(p) for p in px]
    use = [0] * 256
    for c in cells:
        use[c] += 1
    count = min(count, sum(1 for u in use if u))
    if count == 256:
        return 256, [cube_colour(k) for k in range(256)], cells
    order = sorted(range(256), key=lambda k: (-use[k], k))
    entries = [cube_colour(k) for k in order[:count]]
    mapping = {k: i for i, k in enumerate(order[:count])}
    for k in range(256):
        if k not in mapping:
            mapping[k] = nearest(cube_colour(k), entries)
    return count, entries, [mapping[c] for c in cells]


def map_to(px, w, h, entries, dither):
    if dither:
        return diffuse(px, w, h, lambda v: (nearest(v, entries), entries[nearest(v, entries)]),
                       (3, 1, 2, 2))
    return [nearest(p, entries) for p in px]


def digest(count, entries, idx):
    data = [count & 255]
    for e in entries[:count]:
        data += list(e)
    return fnv(data + idx)


if __name__ == "__main__":
    w, h = 64, 48
    px = test_image(w, h)
    print("median cut 16, plain  ", hex(digest(*median_cut(px, w, h, 16, False))))
    print("median cut 16, dither ", hex(digest(*median_cut(px, w, h, 16, True))))
    print("median cut 256, dither", hex(digest(*median_cut(px, w, h, 256, True))))
    print("median cut 16, key    ", hex(digest(*median_cut(px, w, h, 16, True, key=px[5]))))
    print("uniform 32, dither    ", hex(digest(*uniform(px, w, h, 32, True))))
    print("uniform 256, plain    ", hex(digest(*uniform(px, w, h, 256, False))))
    # A 1-channel image (the green samples): its box colours are gray, so the
    # diffusion of the three equal channels is the gray diffusion.
    gray = [(p[1], p[1], p[1]) for p in px]
    print("gray median cut 8, dither", hex(digest(*median_cut(gray, w, h, 8, True))))
    vals = [p[1] for p in px]
    cells = diffuse_gray(vals, w, h, lambda v: (cube_cell((v, v, v)), cube_colour(cube_cell((v, v, v)))[1]))
    use = [0] * 256
    for c in cells:
        use[c] += 1
    n = min(16, sum(1 for u in use if u))
    order = sorted(range(256), key=lambda k: (-use[k], k))
    kept = [cube_colour(k) for k in order[:n]]
    mapping = {k: (order[:n].index(k) if k in order[:n] else nearest(cube_colour(k), kept))
               for k in range(256)}
    print("gray uniform 16, dither", hex(digest(n, kept, [mapping[c] for c in cells])))
    ramp = [(i * 17, 255 - i * 17, (i * 40) & 255) for i in range(16)]
    print("map 16, dither        ", hex(digest(16, ramp, map_to(px, w, h, ramp, True))))
    print("map 16, plain         ", hex(digest(16, ramp, map_to(px, w, h, ramp, False))))
    gidx = diffuse_gray(vals, w, h, lambda v: (nearest((v, v, v), ramp), ramp[nearest((v, v, v), ramp)][1]))
    print("gray map 16, dither   ", hex(digest(16, ramp, gidx)))
