#!/usr/bin/env python3
"""Checks the documentation against the programs, so that the references
cannot drift apart: every option of `timercheck-report --help` is in the
manual page and the options table with the same range and default; the
exit statuses of --help, the manual page and the documentation are the same
set; every key of the JSON schema is in the key table; every metric family
of a real run is in the metric table with its type; every relative link and
image resolves; every installed path that the texts name is in the .deb.

  check_docs.py --program PROG --man MAN --schema SCHEMA --source SRC --docs MD|DIR...
  check_docs.py --deb-contents LIST --man MAN... --docs MD|DIR...

Each problem is one line on standard output; the exit status is 1 if there
is any."""

import argparse
import json
import os
import re
import subprocess
import sys

problems = []


def problem(text):
    problems.append(text)
    print("FAIL:", text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def without_code_blocks(markdown):
    return re.sub(r"^```.*?^```", "", markdown, flags=re.S | re.M)


def plain_numbers(text):
    """86,400 and 1,000,000,000 as plain digits."""
    return re.sub(r"(?<=\d),(?=\d{3})", "", text)


def man_text(troff):
    """The words of a troff fragment, without its macros and escapes."""
    text = re.sub(r"^\.(?:B|I|BI|BR|IR|RB|RI)\s+", "", troff, flags=re.M)
    text = re.sub(r"\\f[BIRP]", "", text)
    text = text.replace("\\-", "-").replace('"', "").replace("\\(em", "-")
    return text


def man_section(troff, name):
    match = re.search(r"^\.SH " + re.escape(name) + r"\n(.*?)(?=^\.SH |\Z)", troff, flags=re.S | re.M)
    return match.group(1) if match else ""


def help_options(help_text):
    """{option: (range or None, default or None)} from CLI11's help."""
    options = {}
    for line in help_text.splitlines():
        match = re.match(r"^\s{2}(?:-\w,)?(--[\w-]+)(\S*)?(.*)$", line)
        if not match:
            continue
        name, rest = match.group(1), match.group(3)
        if name in ("--help", "--version"):
            continue
        bounds = re.search(r"from (\S+) to ([^\s=]+)", rest)
        default = re.search(r"=(\S+)", rest)
        options[name] = (bounds.groups() if bounds else None, default.group(1) if default else None)
    return options


def check_options(help_text, troff, report_md):
    options = help_options(help_text)
    if not options:
        problem("no options found in --help")
    entries = re.split(r"^\.TP\n", man_section(troff, "OPTIONS"), flags=re.M)
    man = {}
    for entry in entries:
        first = man_text(entry.split("\n", 1)[0])
        names = re.findall(r"--[\w-]+", first)
        if names:
            man[names[0]] = man_text(entry)
    rows = [line for line in report_md.splitlines() if line.startswith("| `--")]
    first_cell = lambda row: re.split(r"(?<!\\)\|", row)[1]
    documented = set()
    for row in rows:
        documented.update(re.findall(r"`(--[\w-]+)", first_cell(row)))
    for name, (bounds, default) in options.items():
        paragraph = man.get(name)
        table = " ".join(row for row in rows if re.search(r"`" + re.escape(name) + r"[` ]", first_cell(row)))
        if paragraph is None:
            problem(f"{name} is in --help but not in the manual page's OPTIONS")
        if not table:
            problem(f"{name} is in --help but not in the options table of docs/report.md")
        for where, text in (("the manual page", paragraph), ("docs/report.md", table)):
            if not text:
                continue
            text = plain_numbers(text)
            for bound in bounds or ():
                if not re.search(r"(?<![\w.])" + re.escape(bound) + r"(?!\w|\.\d)", text):
                    problem(f"{name}: {where} does not give the bound {bound} that --help gives")
            if default and not re.search(r"(?<![\w.])" + re.escape(default) + r"(?!\w|\.\d)", text):
                problem(f"{name}: {where} does not give the default {default} that --help gives")
    for name in man:
        if name not in options and name not in ("--help", "--version", "--json"):
            problem(f"{name} is in the manual page but not in --help")
    for name in documented:
        if name not in options and name not in ("--json",):
            problem(f"{name} is in docs/report.md but not in --help")


def statuses(numbers):
    """Statuses as a set, with every 128 + N as one entry."""
    found = set()
    for number in numbers:
        if number in ("128+N", "128 + N"):
            found.add("128+N")
        elif int(number) > 128:
            found.add("128+N")
        else:
            found.add(number)
    return found


def check_exit_statuses(help_text, troff, report_md):
    footer = help_text[help_text.find("Exit status:"):]
    in_help = statuses(re.findall(r"^\s+(\d+|128\+N)\s", footer, flags=re.M))
    section = man_section(troff, "EXIT STATUS")
    in_man = set()
    for number, rest in re.findall(r"^\.BR? (\d+)(.*)$", section, flags=re.M):
        in_man |= {"128+N"} if "+" in rest else statuses([number])
    table = report_md[report_md.find("## Exit statuses"):]
    table = table[: table.find("\n## ", 4)] if "\n## " in table[4:] else table
    in_docs = set()
    for row in table.splitlines():
        cells = row.split("|")
        if len(cells) > 3 and re.search(r"\d", cells[-2]):
            in_docs |= statuses(re.findall(r"\d+", cells[-2].split("(")[0]))
    if not in_help:
        problem("--help gives no exit statuses")
    for where, found in (("the manual page", in_man), ("docs/report.md", in_docs)):
        if found != in_help:
            problem(f"exit statuses: --help gives {sorted(in_help)}, {where} {sorted(found)}")


def schema_keys(node, root, keys):
    if isinstance(node, dict):
        if "$ref" in node:
            target = root
            for part in node["$ref"].lstrip("#/").split("/"):
                target = target[part]
            schema_keys(target, root, keys)
        for name, value in node.get("properties", {}).items():
            keys.add(name)
            schema_keys(value, root, keys)
        for key in ("items", "oneOf", "anyOf", "allOf"):
            value = node.get(key)
            for part in value if isinstance(value, list) else [value] if value else []:
                schema_keys(part, root, keys)


def check_json_keys(schema, json_md, document):
    keys = set()
    schema_keys(schema, schema, keys)
    text = without_code_blocks(json_md)
    documented = set(re.findall(r"`([a-z0-9_]+)`", text))
    for key in sorted(keys - documented):
        problem(f"the JSON key {key} is in the schema but not in docs/json.md's key table")
    import jsonschema

    samples = re.findall(r"^```json\n(.*?)^```", json_md, flags=re.S | re.M)
    if not samples:
        problem("docs/json.md shows no sample document")
    for what, doc in [("the real JSON document", document)] + [("docs/json.md's sample", json.loads(t)) for t in samples]:
        try:
            jsonschema.Draft202012Validator(schema).validate(doc)
        except jsonschema.ValidationError as error:
            problem(f"{what} does not pass the schema: {error.message}")


def check_metrics(metrics, fleet_md, troff, source):
    families = dict(re.findall(r"^# TYPE (\S+) (\S+)$", metrics, flags=re.M))
    if not families:
        problem("the real run wrote no metric family")
    text = without_code_blocks(fleet_md)
    rows = [line for line in text.splitlines() if line.startswith("| `timercheck_report_")]
    man = man_text(man_section(troff, "METRICS"))
    for name, kind in families.items():
        row = [r for r in rows if re.search(r"`" + re.escape(name) + r"[`{]", r)]
        if not row:
            problem(f"the metric family {name} of a real run is not in docs/fleet.md's table")
        elif kind not in row[0]:
            problem(f"docs/fleet.md does not give {name} its type, {kind}")
        if name not in man:
            problem(f"the metric family {name} of a real run is not in the manual page's METRICS")
    for row in rows:
        for name in re.findall(r"`(timercheck_report_[a-z_]+)", row):
            if f'"{name[len("timercheck_report_"):]}"' not in source:
                problem(f"docs/fleet.md names {name}, which the program never writes")


def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def check_links(paths):
    for path in paths:
        text = without_code_blocks(read(path))
        for target in re.findall(r"!?\[[^\]]*\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            if not os.path.exists(resolved):
                problem(f"{path}: the link {target} leads nowhere")
                continue
            if anchor and resolved.endswith(".md"):
                headings = re.findall(r"^#+ (.*)$", without_code_blocks(read(resolved)), flags=re.M)
                if anchor not in {slug(h) for h in headings}:
                    problem(f"{path}: the link {target} names no heading of {resolved}")


INSTALLED = ("/usr/bin/timercheck", "/usr/share/timercheck", "/usr/share/doc/timercheck", "/usr/share/man/",
             "/usr/lib/systemd/", "/lib/systemd/", "/usr/share/applications/", "/usr/share/metainfo/",
             "/usr/share/icons/")


def check_installed_paths(contents, texts):
    installed = {line.strip().lstrip(".") for line in contents.splitlines() if line.strip()}
    for where, text in texts:
        for path in set(re.findall(r"(/(?:usr|lib)/[\w./+-]*[\w/])", text)):
            if not path.startswith(INSTALLED):
                continue
            if not any(entry == path or entry.startswith(path.rstrip("/") + "/") for entry in installed):
                problem(f"{where} names {path}, which the .deb does not install")


def help_choices(help_text):
    """{option: [choice, ...]} for the options whose values CLI11 lists."""
    return {m.group(1): m.group(2).split(",")
            for m in re.finditer(r"^\s{2}(--[\w-]+) \w+:\{([^}]*)\}", help_text, flags=re.M)}


def check_choices(help_text, troff, report_md):
    """Each value that --help lists for an option is in the manual page's
    paragraph and the options table's row for it, and the lists that they
    give in the option's heading (a|b|c) are --help's."""
    entries = re.split(r"^\.TP\n", man_section(troff, "OPTIONS"), flags=re.M)
    rows = [line for line in report_md.splitlines() if line.startswith("| `--")]
    for name, choices in help_choices(help_text).items():
        entry = next((e for e in entries if name in man_text(e.split("\n", 1)[0])), "")
        own = [r for r in rows if re.search("`" + re.escape(name) + "[` ]", r.split("|")[1])]
        for where, text, heading in (("the manual page", man_text(entry), man_text(entry.split("\n", 1)[0])),
                                     ("docs/report.md", " ".join(own), own[0].split("|")[1] if len(own) == 1 else "")):
            for choice in choices:
                if not re.search(r"(?<![\w-])" + re.escape(choice) + r"(?![\w-])", text):
                    problem(f"{name}: {where} does not name its value {choice}")
            listed = re.search(re.escape(name) + r"\W+([\w-]+(?:\s*\\?\|\s*[\w-]+)+)", heading)
            if listed:
                given = [c.strip() for c in re.split(r"\\?\|", listed.group(1))]
                if sorted(given) != sorted(choices):
                    problem(f"{name}: {where} lists {given}, --help {choices}")


def check_commands(help_text, texts):
    """Every option of a timercheck-report command in the documentation's
    examples (code blocks) and in the settings' examples is one that
    --help knows."""
    known = set(help_options(help_text)) | {"--help", "--version", "--json"}
    for path, text in texts:
        blocks = re.findall(r"^```[^\n]*\n(.*?)^```", text, flags=re.M | re.S)
        blocks += ["\n".join(line[4:] for line in chunk.splitlines())
                   for chunk in re.findall(r"(?:^    .*\n?)+", re.sub(r"^```.*?^```", "", text, flags=re.M | re.S),
                                           flags=re.M)]
        for block in blocks:
            for command in re.sub(r"\\\n\s*", " ", block).splitlines():
                at = command.find("timercheck-report")
                settings = re.search(r'TIMERCHECK_REPORT_OPTIONS="([^"]*)"', command)
                if settings:
                    words = settings.group(1)
                elif at >= 0 and not command[at:].startswith("timercheck-report:") and "#" not in command[:at]:
                    words = command[at + len("timercheck-report"):].split("#")[0]
                else:
                    continue
                for option in re.findall(r"(?<![\w-])(--[a-z][\w-]*)", words):
                    if option not in known:
                        problem(f"{path}: the example '{command.strip()}' gives {option}, which --help does not know")


def status_meanings(help_text):
    """{status: its words in --help's list}."""
    footer = help_text[help_text.find("Exit status:"):]
    meanings, current = {}, None
    for line in footer.splitlines()[1:]:
        match = re.match(r"^\s{2}(\d+|128\+N)\s+(.*)$", line)
        if match:
            current = match.group(1)
            meanings[current] = match.group(2)
        elif current and line.strip():
            meanings[current] += " " + line.strip()
    return meanings


def stems(text):
    """The first five letters of each word of five or more."""
    return {word[:5].lower() for word in re.findall(r"[A-Za-z][\w-]{4,}", text)}


def check_status_meanings(help_text, troff, report_md):
    """Each status means in the manual page and in docs/report.md what it
    means in --help: at least half of the words of its --help line are in
    what they say of it, so that two swapped meanings do not pass."""
    section = man_section(troff, "EXIT STATUS")
    man = {}
    for entry in re.split(r"^\.TP\n", section, flags=re.M):
        head = re.match(r"^\.BR? (\d+)(.*)$", entry, flags=re.M)
        if head:
            man.setdefault("128+N" if "+" in head.group(2) else head.group(1), "")
            man["128+N" if "+" in head.group(2) else head.group(1)] += man_text(entry)
    table = report_md[report_md.find("## Exit statuses"):]
    table = table[: table.find("\n## ", 4)] if "\n## " in table[4:] else table
    docs = {}
    for row in table.splitlines():
        cells = row.split("|")
        if len(cells) > 3:
            for number in statuses(re.findall(r"\d+", cells[-2].split("(")[0])):
                docs[number] = docs.get(number, "") + " " + " ".join(cells[1:-2])
    for status, meaning in status_meanings(help_text).items():
        wanted = stems(meaning)
        for where, said in (("the manual page", man), ("docs/report.md", docs)):
            found = wanted & stems(said.get(status, ""))
            if wanted and len(found) * 2 < len(wanted):
                problem(f"exit status {status}: {where} does not say what --help says ({meaning.strip()})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", nargs="+", help="the program, after its runner if any")
    parser.add_argument("--man", nargs="+", default=[])
    parser.add_argument("--schema")
    parser.add_argument("--source", help="report/output/openmetrics.cpp")
    parser.add_argument("--docs", nargs="+", required=True)
    parser.add_argument("--deb-contents", help="a file of the .deb's paths, one a line")
    args = parser.parse_args()
    # A folder stands for its Markdown pages.
    args.docs = [os.path.join(path, name) for path in args.docs
                 for name in (sorted(n for n in os.listdir(path) if n.endswith(".md")) if os.path.isdir(path) else [""])]
    args.docs = [path.rstrip(os.sep) for path in args.docs]
    docs = {os.path.basename(path): read(path) for path in args.docs}
    if args.deb_contents:
        texts = [(path, read(path)) for path in args.docs] + [(path, man_text(read(path))) for path in args.man]
        check_installed_paths(read(args.deb_contents), texts)
    else:
        run = lambda *extra: subprocess.run(args.program + list(extra), capture_output=True, text=True).stdout
        help_text = run("--help").replace("\r", "")
        troff = read(args.man[0])
        check_options(help_text, troff, docs.get("report.md", ""))
        check_exit_statuses(help_text, troff, docs.get("report.md", ""))
        check_status_meanings(help_text, troff, docs.get("report.md", ""))
        check_choices(help_text, troff, docs.get("report.md", ""))
        check_commands(help_text, [(path, read(path)) for path in args.docs])
        document = json.loads(run("--seconds", "1", "--interval", "100ms", "--consistency", "0.1", "--json"))
        check_json_keys(json.load(open(args.schema)), docs.get("json.md", ""), document)
        metrics = run("--seconds", "1", "--interval", "100ms", "--consistency", "0.1", "--format", "openmetrics")
        check_metrics(metrics.replace("\r", ""), docs.get("fleet.md", ""), troff, read(args.source))
        check_links(args.docs)
    print(f"{len(problems)} problems" if problems else "the documentation agrees with the programs")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
