#!/usr/bin/python3
"""What Orca said, read from its debug log: one utterance a line, its line breaks as spaces.

orca-said.py LOG FROM    the utterances from number FROM on (1 is the first)

Orca logs each utterance as `TIME - SPEECH OUTPUT: 'TEXT'`, then, depending on its version, the
voice: nothing, a flat dictionary (` voice=NAME{...}` in Orca 43) or one holding dictionaries
(`{'established': False, 'family': {...}}` in Orca 48). TEXT may hold quotes and, on lines of its
own, line breaks (each continued after 18 spaces).
"""
import re
import sys

# A dictionary's printed form holding dictionaries up to three deep; on one line.
FLAT = r"\{[^{}\n]*\}"
TWO_DEEP = r"\{(?:[^{}\n]|" + FLAT + r")*\}"
THREE_DEEP = r"\{(?:[^{}\n]|" + TWO_DEEP + r")*\}"
UTTERANCE = re.compile(
    r"^[0-9:.]+ - SPEECH OUTPUT: '(.*?)'(?: voice=\S+?)? *(?:\[?" + THREE_DEEP + r"\]?)?$",
    re.M | re.S,
)


def utterances(log):
    return [re.sub(r"\n {18}", " ", text).replace("\n", " ") for text in UTTERANCE.findall(log)]


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        log = open(sys.argv[1], errors="replace").read().replace("\r", "")
    except FileNotFoundError:
        log = ""
    for text in utterances(log)[int(sys.argv[2]) - 1 :]:
        print(text)
