#!/usr/bin/env python3
"""Writes examples/trials.txt (a complete 160-line trial list) and
examples/answers.keys (a key script that answers every key wait of a run of
that list started with --time-of-day 86400, typing the right letters on most
trials so that the staircases move both ways)."""
import random
from pathlib import Path

CONSONANTS = "BCDFGHJKLMNPQRSTVWXZ"
TIME_OF_DAY = 86400  # seconds; its low 16 bits seed every block's shuffle
rng = random.Random(7)


def letters(n, avoid=()):
    pool = [c for c in CONSONANTS if c not in avoid]
    return rng.sample(pool, n)


def stream(code):
    """Seven letters with the targets (upper case) where the code's scoring reads them."""
    s = [c.lower() for c in letters(7)]
    two_targets = code in "012378"
    repeated = code in "258"
    if code in "0369":  # F: targets at the beginning or the end
        slots = [0, 1, 2] if rng.random() < 0.5 else [4, 5, 6]
    else:  # C and R: targets in the middle
        slots = [2, 3, 4]
    if two_targets:
        slots = [slots[0], slots[2]]
    t = letters(len(slots), avoid=[c.upper() for c in s])
    if repeated:
        t[-1] = t[0]
    for slot, letter in zip(slots, t):
        s[slot] = letter
    if code in "0369" and slots[0] != 0 and s[0].isupper():
        s[0] = s[0].lower()
    return s


def trial_line(code):
    return " ".join([code] + stream(code))


def demo_line():
    return " ".join(stream(rng.choice("1456")))


PRACTICE = "4445566111223" + "0"
MAIN = "4" * 8 + "5" * 6 + "6" * 4 + "1" * 6 + "2" * 4 + "3" * 2 + "0" + "9"


def block_lines(codes):
    codes = list(codes)
    rng.shuffle(codes)
    return [trial_line(c) for c in codes]


class Gen:  # the program's generator, for the answers of a fixed time of day
    def __init__(self):
        self.state = 1

    def srand(self, seed):
        self.state = seed & 0xFFFF

    def rand(self):
        self.state = (self.state * 22695477 + 1) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def random(self, n):
        return (self.rand() * n) // 32768


def shuffle(gen, n):
    gen.srand(TIME_OF_DAY)
    order = list(range(n))
    for i in range(n):
        d = gen.random(n)
        order[i], order[d] = order[d], order[i]
    return order


def targets(line):
    toks = line.split()
    return [c for c in toks[1:] if c.isupper()]


def answer(line, right):
    t = targets(line)
    if not right:
        t = letters(len(t))
    return "".join(t)[:3] + ("\r" if len(t) < 4 else "")


def main():
    lines, keys = [], ["\r"]  # the general instructions
    gen = Gen()
    for block in (-2, -1, 0, 1, 2, 3):
        n = 14 if block < 0 else 32
        if block < 0:
            demos = [demo_line(), demo_line()]
            lines += demos
            keys.append("\r")  # the announcement
            for d in demos:
                keys.append("".join(c for c in d.split() if c.isupper()) + "\r" + "\r")
        keys.append("\r")  # the opening screen
        trials = block_lines(PRACTICE if block < 0 else MAIN)
        lines += trials
        for pos, itrial in enumerate(shuffle(gen, n)):
            right = rng.random() < (0.85 if block < 0 else 0.7)
            keys.append(answer(trials[itrial], right) + "\r")
        if block < 0:
            keys.append("\r")  # the closing screen
    keys.append(" ")  # the closing message ends on any key
    here = Path(__file__).parent
    (here / "trials.txt").write_text("\n".join(lines) + "\n")
    (here / "answers.keys").write_bytes("".join(keys).encode("ascii"))


main()
