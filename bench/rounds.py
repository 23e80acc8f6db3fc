"""What the reports of bench/ take from hyperfine's rounds (PREFIX-1.json to PREFIX-N.json):
each command's CPU time, user and system, in each round; a command's time is the median of
its rounds', a ratio of two commands the median of the rounds' ratios."""
import json
import os
import statistics


class CpuRounds:
    def __init__(self, data, prefix, rounds):
        self.runs = []
        for r in range(1, rounds + 1):
            with open(os.path.join(data, f"{prefix}-{r}.json"), encoding="utf-8") as f:
                self.runs.append(
                    {x["command"]: x["user"] + x["system"] for x in json.load(f)["results"]})

    def ratio(self, a, b):
        return statistics.median(r[a] / r[b] for r in self.runs)

    def ms(self, a):
        return 1000 * statistics.median(r[a] for r in self.runs)
