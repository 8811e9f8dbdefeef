"""Every example of the program's own output that the README and the manual pages show is
what the program prints in that case: each example line found in the documents must have a
case here, and each case runs the program and compares."""

import os
import re
import signal
import subprocess
import time
import unittest

import e2e_support as e2e

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOCUMENTS = ["README.md", "man/quorvale.6.in", "man/quorvale-trace.1.in"]
# An example line: the program's prefix with a message after it, or a run-time error report.
EXAMPLE = re.compile(r"^(quorvale(-trace)?: \S.*|Error \d+ at pgm-ctr: \d+)$")
EXIT_BOUND_S = 20.0


def documented_examples():
    """{example: [documents]} for every example line: the README's `code spans`, the manual
    pages' quoted .B and .BR words, with roff's escapes undone."""
    found = {}
    for name in DOCUMENTS:
        with open(os.path.join(ROOT, name)) as document:
            text = document.read()
        if name.endswith(".md"):
            candidates = re.findall(r"`([^`\n]+)`", re.sub(r"\n\s*", " ", text))
        else:
            candidates = re.findall(r'^\.BR? "([^"]+)"', text, re.MULTILINE)
            candidates = [candidate.replace("\\-", "-") for candidate in candidates]
        for candidate in candidates:
            if EXAMPLE.match(candidate):
                found.setdefault(candidate, []).append(name)
    return found


def matches(example, line, prefix=False):
    """An example ending in "..." stands for any rest of the line; so does any example the
    document follows with the rest in words (`prefix`)."""
    if example.endswith("..."):
        return line.startswith(example[:-3]) and len(line) > len(example) - 3
    return line.startswith(example) if prefix else line == example


def run_time_error_report():
    """sigma 1e30 (r 28, b 2.7), the example of a run-time error."""
    with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN) as session:
        window = session.find_window()
        e2e.go_to_first_prompt(session, window)
        for prompt, entry in zip(e2e.PROMPT_LINES, ["1e30", "28", "2.7"]):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")
        e2e.wait_until(lambda: re.search(r"pgm-ctr: \d+\n", session.stderr()), EXIT_BOUND_S, what="the report")
        session.close_window(window)
        session.wait_for_exit(EXIT_BOUND_S)
        return session.stderr().splitlines()


def help_into_a_full_disk():
    with open("/dev/full", "wb") as full:
        result = subprocess.run(e2e.program_command(e2e.OPTIONS.binary, ["--help"]), stdout=full,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=30)
    return result.stderr.decode().splitlines()


def window_destroyed_by_another_program():
    with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN) as session:
        window = session.find_window()
        session.run_tool(["xdotool", "windowclose", str(window)])
        session.wait_for_exit(EXIT_BOUND_S)
        return session.stderr().splitlines()


def display_that_does_not_answer():
    with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN) as session:
        window = session.find_window()
        e2e.wait_for_text(session, window, e2e.TITLE_LINE)
        session.xvfb.process.send_signal(signal.SIGSTOP)
        try:
            time.sleep(0.5)  # the window thread is held in the display's connection by now
            session.signal(signal.SIGTERM)
            session.wait_for_exit(EXIT_BOUND_S)
        finally:
            session.xvfb.process.send_signal(signal.SIGCONT)
        return session.stderr().splitlines()


# How each example comes about: which examples a case stands for, and the program's lines in
# that case.
# The manual page names "quorvale: write error" and says "and the reason" after it.
CASES = [
    (r"Error 6 at pgm-ctr: \d+", run_time_error_report, False),
    (r"quorvale: write error: \.\.\.", help_into_a_full_disk, False),
    (r"quorvale: write error", help_into_a_full_disk, True),
    (r"quorvale: the window was destroyed by another program", window_destroyed_by_another_program, False),
    (r"quorvale: the window did not close within a second; ending without it", display_that_does_not_answer,
     False),
]


def case_of(example):
    found = [(produce, prefix) for pattern, produce, prefix in CASES if re.fullmatch(pattern, example)]
    return found[0] if len(found) == 1 else None


class DocumentedExamples(unittest.TestCase):
    def test_each_example_in_the_documents_is_what_the_program_prints(self):
        examples = documented_examples()
        self.assertTrue(any(example.startswith("Error 6") for example in examples),
                        "the run-time error's example is gone")
        unknown = {example: where for example, where in examples.items() if case_of(example) is None}
        self.assertEqual(unknown, {}, "examples in the documents that no case here checks")
        printed = {}
        for example, where in examples.items():
            produce, prefix = case_of(example)
            with self.subTest(example=example, documents=where):
                if produce not in printed:
                    printed[produce] = produce()
                lines = printed[produce]
                self.assertTrue(any(matches(example, line, prefix) for line in lines),
                                f"the program printed {lines!r}")


if __name__ == "__main__":
    e2e.run_tests()
