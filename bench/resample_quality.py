#!/usr/bin/env python3
"""Quality of transonia-cli's rate changes against `sox rate -v`.

    bench/resample_quality.py [path/to/transonia-cli]

For each rate change (44100->48000, 48000->44100, 96000->44100, 44100->8000)
a 1 kHz tone, an 18 kHz tone and a linear sweep (0 Hz to the source's upper
limit in 4 s), 16-bit mono at half scale, go through the CLI (WAV, 16-bit)
and through `sox -D ... rate -v` (16-bit). Printed per converter:

  1k level     level error of the 1 kHz tone, dB
  1k THD+N     everything but the tone, relative to it, dB
  18k          an in-band 18 kHz tone: its THD+N; one above the new limit:
               what is left of it (alias rejection), dB
  sweep flat   largest level error of the sweep from 1 kHz to 0.45 x the
               lower rate, in 20 ms windows, dB
  sweep alias  largest level of the sweep where it lies above the new
               upper limit (alias rejection, downward changes only), dB

Only the Python standard library is used; the script works in $TMPDIR and
removes what it wrote.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLI = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build/release/cli/transonia-cli")
CASES = [(44100, 48000), (48000, 44100), (96000, 44100), (44100, 8000)]
AMPLITUDE = 0.5


def write_wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *(int(round(s * 32767)) for s in samples)))


def read_wav(path):
    with wave.open(path, "rb") as w:
        n = w.getnframes()
        data = w.readframes(n)
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
        return w.getframerate(), [v / 32768.0 for v in struct.unpack("<%dh" % n, data)]


def tone(rate, hz, seconds=1.0):
    return [AMPLITUDE * math.sin(2 * math.pi * hz * i / rate) for i in range(int(rate * seconds))]


def sweep(rate, seconds=4.0):
    # Instantaneous frequency (rate / 2) * t / seconds.
    k = rate / 2 / seconds
    return [AMPLITUDE * math.sin(math.pi * k * (i / rate) ** 2) for i in range(int(rate * seconds))]


def fit(x, rate, hz):
    """Least-squares sine (with DC) over the middle 80%: (amplitude, residual power)."""
    a, b = len(x) // 10, len(x) - len(x) // 10
    w = 2 * math.pi * hz / rate
    # Normal equations for c*cos + s*sin + d.
    scc = sss = scs = sc = ss = n = 0.0
    xc = xs = xd = 0.0
    for i in range(a, b):
        c, s, v = math.cos(w * i), math.sin(w * i), x[i]
        scc += c * c; sss += s * s; scs += c * s; sc += c; ss += s; n += 1
        xc += v * c; xs += v * s; xd += v
    m = [[scc, scs, sc], [scs, sss, ss], [sc, ss, n]]
    r = [xc, xs, xd]
    coef = solve3(m, r)
    res = 0.0
    for i in range(a, b):
        e = x[i] - (coef[0] * math.cos(w * i) + coef[1] * math.sin(w * i) + coef[2])
        res += e * e
    return math.hypot(coef[0], coef[1]), res / (b - a)


def solve3(m, r):
    m = [row[:] + [v] for row, v in zip(m, r)]
    for col in range(3):
        piv = max(range(col, 3), key=lambda k: abs(m[k][col]))
        m[col], m[piv] = m[piv], m[col]
        for k in range(3):
            if k != col:
                f = m[k][col] / m[col][col]
                m[k] = [a - f * b for a, b in zip(m[k], m[col])]
    return [m[k][3] / m[k][k] for k in range(3)]


def power(x):
    a, b = len(x) // 10, len(x) - len(x) // 10
    return sum(v * v for v in x[a:b]) / max(1, b - a)


def db(v):
    return 10 * math.log10(v) if v > 0 else -200.0


def shown(v):
    # Nothing at all left in 16 bits.
    return "silent" if v <= -150 else "%.1f" % v


def convert(tool, src, dst, to):
    if tool == "cli":
        out = os.path.join(os.path.dirname(dst), "cli-out")
        subprocess.run([CLI, "-f", "wav", "--codec", "0x10000", "--rate", str(to), "--channels", "1",
                        "--exists", "overwrite", "-o", out, src], check=True, stdout=subprocess.DEVNULL)
        os.replace(os.path.join(out, os.path.splitext(os.path.basename(src))[0] + ".wav"), dst)
    else:
        subprocess.run(["sox", "-D", src, "-b", "16", dst, "rate", "-v", str(to)], check=True)


def measure(tool, work, frm, to):
    lower = min(frm, to)
    row = {}
    for name, hz in (("1k", 1000.0), ("18k", 18000.0)):
        src = os.path.join(work, "t%s_%d.wav" % (name, frm))
        write_wav(src, frm, tone(frm, hz))
        dst = os.path.join(work, "o_%s_%s.wav" % (tool, name))
        convert(tool, src, dst, to)
        _, y = read_wav(dst)
        if hz < 0.45 * lower:
            amp, res = fit(y, to, hz)
            row[name + " level"] = 20 * math.log10(amp / AMPLITUDE)
            row[name + " thdn"] = db(res / (amp * amp / 2))
        else:
            row[name + " alias"] = db(power(y) / (AMPLITUDE * AMPLITUDE / 2))
    src = os.path.join(work, "sweep_%d.wav" % frm)
    write_wav(src, frm, sweep(frm))
    dst = os.path.join(work, "o_%s_sweep.wav" % tool)
    convert(tool, src, dst, to)
    _, y = read_wav(dst)
    win = to // 50  # 20 ms
    flat, alias = 0.0, -200.0
    seconds = 4.0
    for start in range(0, len(y) - win, win):
        t = (start + win / 2) / to
        f = frm / 2 * t / seconds
        level = db(sum(v * v for v in y[start:start + win]) / win / (AMPLITUDE * AMPLITUDE / 2))
        if 1000 < f <= 0.45 * lower:
            flat = max(flat, abs(level))
        elif to < frm and f >= 0.55 * to:
            alias = max(alias, level)
    row["sweep flat"] = flat
    if to < frm:
        row["sweep alias"] = alias
    return row


def main():
    if not os.access(CLI, os.X_OK):
        sys.exit("no transonia-cli at %s (scripts/build.sh release)" % CLI)
    if not shutil.which("sox"):
        sys.exit("sox is needed")
    work = tempfile.mkdtemp(prefix="transonia-quality-")
    os.environ["TRANSONIA_CONFIG_DIR"] = os.path.join(work, "conf")
    os.environ["HOME"] = work
    try:
        cols = ["1k level", "1k thdn", "18k", "sweep flat", "sweep alias"]
        print("| change | converter | " + " | ".join(cols) + " |")
        print("|---|---|" + "---|" * len(cols))
        for frm, to in CASES:
            for tool in ("cli", "sox -v"):
                r = measure("cli" if tool == "cli" else "sox", work, frm, to)
                eighteen = r.get("18k thdn", r.get("18k alias"))
                kind = "THD+N" if "18k thdn" in r else "left"
                cells = ["%+.3f" % r["1k level"], "%.1f" % r["1k thdn"], "%s (%s)" % (shown(eighteen), kind),
                         "%.3f" % r["sweep flat"], shown(r["sweep alias"]) if "sweep alias" in r else "-"]
                print("| %d->%d | %s | %s |" % (frm, to, "transonia-cli" if tool == "cli" else tool, " | ".join(cells)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
