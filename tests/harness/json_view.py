#!/usr/bin/env python3
"""Reads one JSON value strictly (UTF-8, no NaN or Infinity, no key twice)
from standard input and shows it as a test compares it.

  json_view.py check    nothing more: exit 0 when it is strict JSON
  json_view.py keys     every key path, one a line (a.b, list[].c)
  json_view.py fields   .fields as limsim get prints a structure
  json_view.py report   the show -V 3 report in the C locale, built from
                        the object alone (with the charges table when it
                        has charges)
  json_view.py path .a.b   the value under those keys as JSON, null where a
                        key is missing: the filter .a.b of a JSON
                        processor, for the examples of the manual

Invalid input: a message on standard error and exit 1.
"""
import json
import sys


def refuse(what):
    raise ValueError("not JSON: " + what)


def no_twice(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        refuse("a key twice in " + repr(keys))
    return dict(pairs)


def real(v):
    """A double of the object: a number, or "nan", "inf", "-inf"."""
    if isinstance(v, str):
        if v not in ("nan", "inf", "-inf"):
            refuse("a double as " + repr(v))
        return float(v)
    return float(v)


def keys(v, path, out):
    if isinstance(v, dict):
        for k, x in v.items():
            keys(x, path + "." + k if path else k, out)
    elif isinstance(v, list):
        for x in v:
            keys(x, path + "[]", out)
    elif path not in out:
        out.append(path)


def fields(d):
    out = []
    for name, v in d["fields"].items():
        if isinstance(v, int) and not isinstance(v, bool):
            out.append("%s = %d" % (name, v))
        else:
            out.append("%s = %.17g" % (name, real(v)))
    return "\n".join(out) + "\n"


def upper(name):
    """Lower-case ASCII letters raised, as the C locale raises bytes."""
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in name)


def flag(name, is_set):
    return "+" + upper(name) if is_set else "-" + name


def report(d):
    f = d["fields"]
    out = "Scheduling flags = " + ", ".join(
        flag(m, s) for m, s in d["modes"].items())
    idle = d["idle_lnode"]
    out += "\nIdle lnode = %s" % (idle["name"] if idle["name"] is not None
                                   else idle["uid"])
    lost = d["lost_lnode"]
    if lost is None:
        out += "\nLost lnode = NONEXISTENT"
    else:
        out += "\nLost lnode = %s" % (lost["name"] if lost["name"] is not None
                                       else lost["uid"])
    hours = real(d["usage_half_life"]) / 3600
    if hours < 1:
        out += "\n\nUsage decay rate half-life = %.1f seconds,\n" % (
            hours * 3600)
    else:
        out += "\n\nUsage decay rate half-life = %.1f hours,\n" % hours
    out += "\t(%.12f - %d second units, %.12f - %d Hz units),\n" % (
        real(f["usage_decay"]), f["delta"], real(f["usage_decay_tick"]),
        f["hz"])
    params = [("max. users", f["maxusers"]),
              ("active users", f["active_users"]),
              ("active groups", f["active_groups"]),
              ("scheduler run rate", "%d seconds" % f["delta"]),
              ("number of configured lnodes", f["lnode_count"])]
    out += "\n" + "".join("%-27s = %s\n" % p for p in params)
    charges = d["charges"]
    if charges:
        out += "\n" + " " * 7 + "".join(" %13s" % c for c in charges)
        out += "\nCharge:" + "".join(
            " %12.0f%%" % real(c["percent"]) for c in charges.values())
        out += "\n Costs:" + "".join(
            " %13u" % c["cost"] for c in charges.values())
        out += "\nCounts:" + "".join(
            " %13.0f" % float(c["count"]) for c in charges.values())
        out += "\n"
    out += "\nProcess priority decay rate biased by \"nice\":-\n"
    labels = ["high priority", "average priority", "low priority"]
    for label, row in zip(labels, d["priority_decay"]):
        out += "%16s (nice %3d) %.4f (half-life %5.1f seconds)\n" % (
            label, row["nice"], real(row["factor"]), real(row["half_life"]))
    out += "\n"

    def line(label, fmt, v):
        return "%-34s = " % label + fmt % v + "\n"

    out += line("Minimum group share factor", "%.3f", real(f["mingshare"]))
    out += line("Maximum user share factor", "%.3f", real(f["maxushare"]))
    out += line("Async-nice share factor", "%.3e", real(f["asyncnice"]))
    out += "\n"
    out += line("Max. value for normal usage", "%.3e", real(f["maxusage"]))
    out += line("Max. value for normal p_sharepri", "%.3e",
                real(f["maxuserpri"]))
    out += line("Max. value for idle p_sharepri", "%.3e", real(f["maxpri"]))
    out += "\n"
    high_usage, high_sharepri = real(f["high_usage"]), real(f["high_sharepri"])
    if high_usage != 0 or high_sharepri != 0:
        out += line("High value of current normal usage", "%.3e", high_usage)
        out += line("High value of current p_sharepri", "%.3e",
                    high_sharepri)
        out += "\n"
    out += line("Cache hits on valid lnodes", "%d", f["cache_hits_valid"])
    out += line("Cache hits on invalid lnodes", "%d", f["cache_hits_invalid"])
    out += line("Cache misses", "%d", f["cache_misses"])
    out += line("Number of lnodes replaced", "%d", f["lnodes_replaced"])
    out += "\nDefault system flags =  "
    for i, s in enumerate(d["system_flags"]):
        if i != 0:
            out += ", "
        if i != 0 and i % 4 == 0:
            out += "\n" + " " * 24
        out += flag(s["name"], s["default"] == "set")
    return out + "\n"


def under(d, path):
    """The value at a path of keys such as .a.b; null past a missing key."""
    if not path.startswith(".") or path == ".":
        raise ValueError("not a path of keys: " + repr(path))
    for key in path[1:].split("."):
        if not key.isidentifier():
            raise ValueError("not a path of keys: " + repr(path))
        d = d.get(key) if isinstance(d, dict) else None
    return d


def main():
    mode = sys.argv[1]
    try:
        text = sys.stdin.buffer.read().decode("utf-8")
        d = json.loads(text, parse_constant=refuse, object_pairs_hook=no_twice)
    except ValueError as e:
        sys.stderr.write("json_view: %s\n" % e)
        return 1
    if mode == "keys":
        out = []
        keys(d, "", out)
        sys.stdout.write("".join(k + "\n" for k in out))
    elif mode == "fields":
        sys.stdout.write(fields(d))
    elif mode == "report":
        sys.stdout.write(report(d))
    elif mode == "path":
        try:
            v = under(d, sys.argv[2])
        except ValueError as e:
            sys.stderr.write("json_view: %s\n" % e)
            return 1
        sys.stdout.write(json.dumps(v, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
