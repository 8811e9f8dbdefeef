"""Holds every copy of the program's tables to the tables themselves, as the small tool
quorvale-print-facts prints them:

- code page 437 as Unicode: the page's `cp437` string, in whichever of the page's scripts
  (src/host/web/*.js) defines it;
- the palette: the end-to-end tests' PALETTE, the install checks' BRIGHT_COLOURS and the
  browser tests' paletteValues;
- the command-line options: the manual page's synopsis and the tags of its options, and the
  README's synopsis and option bullets (names, value words, the usage line's order and
  brackets); and every option either of them names is one the program takes.

    check_copied_facts.py PATH-TO-quorvale-print-facts

Exit status: 0 when every copy agrees, 1 with a report of each that does not."""

import ast
import json
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FACTS = {}


def read(relative_path):
    with open(os.path.join(ROOT, relative_path), encoding="utf-8") as file:
        return file.read()


def python_constant(relative_path, name):
    """The value of the module-level literal `name = ...` in a Python file."""
    tree = ast.parse(read(relative_path), relative_path)
    for statement in tree.body:
        if isinstance(statement, ast.Assign) and any(
                isinstance(target, ast.Name) and target.id == name for target in statement.targets):
            return ast.literal_eval(statement.value)
    raise AssertionError(f"{relative_path} defines no {name}")


JS_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "b": "\b", "f": "\f", "v": "\v"}


def js_string_expression(text, start):
    """The value of the string literals joined by '+' that start at text[start] and end at
    ';' (single- or double-quoted, with JavaScript's escapes)."""
    value = []
    index = start
    while True:
        while text[index] in " \t\r\n+":
            index += 1
        if text[index] == ";":
            return "".join(value)
        quote = text[index]
        if quote not in "'\"":
            raise AssertionError(f"not a string literal at {text[index:index + 20]!r}")
        index += 1
        while text[index] != quote:
            if text[index] == "\n":
                raise AssertionError("a string literal runs past the end of its line")
            if text[index] != "\\":
                value.append(text[index])
                index += 1
                continue
            escape = text[index + 1]
            if escape == "u":
                value.append(chr(int(text[index + 2:index + 6], 16)))
                index += 6
            elif escape == "x":
                value.append(chr(int(text[index + 2:index + 4], 16)))
                index += 4
            else:
                value.append(JS_ESCAPES.get(escape, escape))
                index += 2
        index += 1


def web_constant(name):
    """Where the page's scripts define the constant `name` (every definition, as (file, text
    after its '='))."""
    found = []
    web = os.path.join(ROOT, "src", "host", "web")
    for folder, _, files in os.walk(web):
        for file_name in sorted(files):
            if not file_name.endswith((".js", ".mjs")):
                continue
            path = os.path.join(folder, file_name)
            with open(path, encoding="utf-8") as file:
                text = file.read()
            for match in re.finditer(r"\b(?:const|let|var)\s+" + re.escape(name) + r"\s*=\s*", text):
                found.append((os.path.relpath(path, ROOT), text, match.end()))
    return found


ROFF_ALTERNATING = {".BR", ".RB", ".BI", ".IB", ".IR", ".RI"}


def roff_text(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\(mu", "\u00d7").replace("\\ ", " ")


def roff_line(line):
    """What a line of the manual page's source reads as: a font macro's arguments (joined
    without spaces where the macro alternates fonts), or the line itself."""
    if not line.startswith("."):
        return roff_text(line)
    macro, _, rest = line.partition(" ")
    arguments = [quoted if quoted or bare == "" else bare
                 for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', rest)]
    joiner = "" if macro in ROFF_ALTERNATING else " "
    return roff_text(joiner.join(arguments))


def manual_section(source, title):
    lines = source.splitlines()
    start = lines.index(f".SH {title}") + 1
    end = next((index for index in range(start, len(lines)) if lines[index].startswith(".SH ")), len(lines))
    return lines[start:end]


def option_words(option):
    alias = f"-{option['alias']}, " if option["alias"] else ""
    value = f" {option['value']}" if option["value"] else ""
    return alias + option["name"] + value


def synopsis_of_a_run():
    """"quorvale [--fullscreen] ...", as the program's usage line has it."""
    usage = FACTS["usage_line"]
    assert usage.startswith("Usage: quorvale"), usage
    return usage[len("Usage: "):]


def option_names():
    return {option["name"] for option in FACTS["options"]} | {"--"}


class CodePage437(unittest.TestCase):
    def test_the_page_shows_each_code_as_the_program_does(self):
        found = web_constant("cp437")
        self.assertEqual(len(found), 1, f"the page's scripts define cp437 {len(found)} times: "
                                        f"{[path for path, _, _ in found]}")
        path, text, start = found[0]
        page = js_string_expression(text, start)
        self.assertEqual(len(page), 256, f"{path}: cp437 holds {len(page)} characters")
        differences = [f"{code:02X}: the page shows U+{ord(shown):04X}, the program U+{wanted:04X}"
                       for code, (shown, wanted) in enumerate(zip(page, FACTS["code_page_437"]))
                       if ord(shown) != wanted]
        self.assertEqual(differences, [], path)


class Palette(unittest.TestCase):
    def test_the_tests_helpers_know_the_programs_colours(self):
        palette = [tuple(colour) for colour in FACTS["palette"]]
        self.assertEqual(len(palette), 16)
        values = re.search(r"\bconst paletteValues = \[([^\]]*)\]", read("tests/web/support.js"))
        copies = (
            ("tests/e2e/e2e_support.py: PALETTE", lambda: python_constant("tests/e2e/e2e_support.py", "PALETTE"),
             palette),
            ("tests/install/install_checks.py: BRIGHT_COLOURS, colours 9-15",
             lambda: python_constant("tests/install/install_checks.py", "BRIGHT_COLOURS"), set(palette[9:16])),
            ("tests/web/support.js: paletteValues",
             lambda: [int(value, 0) for value in values.group(1).replace(" ", "").split(",") if value],
             FACTS["palette_values"]),
        )
        self.assertIsNotNone(values, "tests/web/support.js defines no paletteValues")
        for where, copy, expected in copies:
            with self.subTest(where):
                self.assertEqual(copy(), expected)


class CommandLineOptions(unittest.TestCase):
    def test_the_manual_pages_synopsis_is_the_usage_line(self):
        lines = manual_section(read("man/quorvale.6.in"), "SYNOPSIS")
        forms, form = [], []
        for line in lines + [".br"]:
            if line == ".br":
                forms.append(re.sub(r"\s+", " ", " ".join(form)).strip())
                form = []
            else:
                form.append(roff_line(line))
        printing = " | ".join(option["name"] for option in FACTS["options"] if not option["in_usage_line"])
        self.assertEqual(forms, [synopsis_of_a_run(), f"quorvale {printing}"])

    def test_the_manual_page_describes_each_option_in_the_programs_order(self):
        lines = manual_section(read("man/quorvale.6.in"), "OPTIONS")
        tags = [roff_line(lines[index + 1]) for index, line in enumerate(lines) if line == ".TP"]
        self.assertEqual(tags, [option_words(option) for option in FACTS["options"]])

    def test_the_manual_page_names_no_option_the_program_lacks(self):
        named = set(re.findall(r"(?<![\w-])--[a-z]+(?:-[a-z]+)*|(?<![\w-])--(?![\w-])",
                               roff_text(read("man/quorvale.6.in"))))
        self.assertEqual(named - option_names(), set())

    def readme_section(self):
        text = read("README.md")
        start = text.index("### Command line\n")
        end = text.index("\n### ", start + 1)
        return text[start:end].splitlines()[1:]

    def test_the_readmes_synopsis_is_the_usage_line(self):
        block = [line for line in self.readme_section() if line.startswith("    ")]
        self.assertEqual(re.sub(r"\s+", " ", " ".join(block)).strip(), synopsis_of_a_run())

    def test_the_readmes_bullets_give_each_option_its_value_word_in_the_programs_order(self):
        bullets = "\n".join(self.readme_section())
        spans = [span for span in re.findall(r"`([^`]+)`", bullets) if span.startswith("-")]
        by_name = {option["name"]: option for option in FACTS["options"]}
        aliases = {f"-{option['alias']}" for option in FACTS["options"] if option["alias"]}
        mentioned = set()
        for span in spans:
            name, separator, value = re.match(r"(-[-\w]*)([ =]?)(.*)", span).groups()
            with self.subTest(span=span):
                if name in aliases or name == "--":
                    continue
                self.assertIn(name, set(by_name), "the README names an option the program does not take")
                if separator:
                    self.assertEqual(value, by_name[name]["value"], "the README's value word")
                mentioned.add(name)
        self.assertEqual(mentioned, set(by_name), "the options the README names")
        leading = [re.match(r"- `(-[-\w]*)", line).group(1) for line in bullets.splitlines()
                   if re.match(r"- `-", line)]
        self.assertEqual([name for name in leading if name != "--"],
                         [option["name"] for option in FACTS["options"] if option["name"] in leading],
                         "the README's bullets in the order of the program's options")

def main():
    if len(sys.argv) < 2:
        print("usage: check_copied_facts.py PATH-TO-quorvale-print-facts", file=sys.stderr)
        return 2
    printed = subprocess.run([sys.argv[1]], capture_output=True, check=True, timeout=60)
    FACTS.update(json.loads(printed.stdout))
    program = unittest.main(argv=[sys.argv[0], *sys.argv[2:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
