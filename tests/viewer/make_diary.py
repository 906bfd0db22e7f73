#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a diary as the drill writes it: Windows-1251, CR LF, one line a run,
# "date; time; name, Ваш балл N. grade". A class of pupils over a school year,
# each with steadily changing scores; the same seed gives the same file.
# Usage: make_diary.py FILE LINES [PUPILS]
import datetime
import random
import sys

GRADES = [(36, "Молодец, так держать!"), (28, "Хорошо"), (13, "Удовлетворительно"),
          (0, "Правильно решенных примеров мало...")]
FIRST = ["Аня", "Боря", "Вера", "Гоша", "Даша", "Егор", "Женя", "Зоя", "Иван", "Катя", "Лёва", "Маша",
         "Никита", "Оля", "Петя", "Рита", "Саша", "Таня", "Ульяна", "Федя", "Юля", "Яша"]
FEMALE = {"Аня", "Вера", "Даша", "Зоя", "Катя", "Маша", "Оля", "Рита", "Таня", "Ульяна", "Юля"}
LAST = ["Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Волков", "Соколов", "Лебедев",
        "Козлов", "Новиков", "Морозов", "Орлов", "Зайцев"]


def grade(score):
    return next(text for low, text in GRADES if score >= low)


def main():
    path, lines = sys.argv[1], int(sys.argv[2])
    pupils = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    rng = random.Random(7)
    names = []
    for i in range(pupils):
        f, l = FIRST[i % len(FIRST)], LAST[(i // len(FIRST) + i) % len(LAST)]
        suffix = "а" if f in FEMALE else ""
        names.append(f"{f} {l}{suffix}" + (f" {i // (len(FIRST) * len(LAST)) + 1}" if i >= len(FIRST) * len(LAST) else ""))
    skill = [rng.uniform(8, 34) for _ in names]
    start = datetime.datetime(2026, 9, 1, 8, 30)
    span = (datetime.datetime(2027, 5, 31, 15, 0) - start).total_seconds()
    out = bytearray()
    for k in range(lines):
        when = start + datetime.timedelta(seconds=span * k / max(1, lines))
        p = rng.randrange(len(names))
        skill[p] = min(40, skill[p] + rng.uniform(-0.3, 0.5))
        score = max(0, min(40, round(rng.gauss(skill[p], 3))))
        text = f"{when:%d.%m.%Y}; {when:%H:%M:%S}; {names[p]}, Ваш балл {score}. {grade(score)}\r\n"
        out += text.encode("cp1251")
    with open(path, "wb") as f:
        f.write(out)


main()
