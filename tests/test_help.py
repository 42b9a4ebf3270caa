"""What help() shows: every public callable explains itself, and a function's signature names the
arguments that its guide in docs/ names, in the same order, and points to a section that exists."""

import ast
import importlib
import inspect
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
GUIDES = sorted((ROOT / "docs").glob("*.md"))


def public_callables(module):
    for name in dir(module):
        value = getattr(module, name)
        if not name.startswith("_") and callable(value):
            yield name, value


def own_docstring(value):
    """A class' docstring only if the class has one of its own, not its base's."""
    if inspect.isclass(value):
        return value.__dict__.get("__doc__")
    return value.__doc__


def anchors(page):
    """The anchors of a page's headings, as links write them."""
    headings = re.findall(r"^#+ (.*)$", page.read_text(), re.M)
    return {re.sub(r"[^\w\- ]", "", heading).strip().lower().replace(" ", "-")
            for heading in headings}


@pytest.mark.parametrize("module_name", ["Korvane", "_Radiform", "tovel2"])
def test_every_public_callable_has_a_docstring_whose_pointers_lead_somewhere(module_name):
    module = pytest.importorskip(module_name)
    documented = {name: own_docstring(value) for name, value in public_callables(module)}
    if module_name == "tovel2":
        # Also the methods that each class adds.
        for name, cls in public_callables(module):
            if inspect.isclass(cls) and cls.__module__ == "tovel2":
                documented.update((f"{name}.{member}", value.__doc__)
                                  for member, value in vars(cls).items()
                                  if not member.startswith("_") and callable(value))
    assert not [name for name, text in documented.items() if not (text or "").strip()]

    for name, text in documented.items():
        for page, anchor in re.findall(r"docs/([\w-]+\.md)(?:#([\w-]+))?", text):
            assert (ROOT / "docs" / page).exists(), name
            assert not anchor or anchor in anchors(ROOT / "docs" / page), name


def closing_parenthesis(text, start):
    depth = 0
    for at in range(start, len(text)):
        depth += {"(": 1, ")": -1}.get(text[at], 0)
        if depth == 0:
            return at
    raise AssertionError(f"unbalanced: {text[start:]}")


def parameters(text):
    """[(name, default text or None, optional)] of "a, b[, c]" or "a, b=0"."""
    found = []
    for part in re.sub(r"\[\s*,", ", [", text).split(","):
        optional = "[" in part or "=" in part or found and found[-1][2]
        part = part.strip(" []")
        if part in ("", "/"):
            continue
        name, _, default = part.partition("=")
        found.append((name.strip(), default.strip() or None, bool(optional)))
    return found


def guide_signatures():
    """{function: (page, parameters)} from the signature blocks of the guides, where a line such
    as "trim2 / trim3(points, ...) -> keep flags" may go on over indented lines, and from inline
    code such as `createAxis(u, v, a, b, c, e)`."""
    signatures = {}

    def add(page, names, arguments):
        for name in re.split(r"\s*/\s*", names):
            signatures.setdefault(name, (page, parameters(arguments)))

    for page in GUIDES:
        text = page.read_text()
        for block in re.findall(r"^```text\n(.*?)^```", text, re.M | re.S):
            for entry in re.split(r"\n(?=\S)", block):
                entry = " ".join(entry.split())
                head = re.match(r"(\w+(?: / \w+)*)\(", entry)
                if head:
                    opening = head.end() - 1
                    add(page, head[1], entry[opening + 1:closing_parenthesis(entry, opening)])
        for name, arguments in re.findall(r"`(\w+)\(([^()`]*)\)`", text):
            add(page, name, arguments)
    return signatures


@pytest.mark.parametrize("module_name", ["Korvane", "_Radiform"])
def test_signatures_name_the_arguments_of_the_guides(module_name):
    module = importlib.import_module(module_name)
    signatures = guide_signatures()
    for name, function in public_callables(module):
        if inspect.isclass(function):
            continue
        signature = inspect.signature(function)
        page, documented = signatures[name]
        assert [(parameter.name, parameter.default is not parameter.empty)
                for parameter in signature.parameters.values()] == \
            [(argument, optional) for argument, _, optional in documented], name
        for argument, default, _ in documented:
            if default is not None:
                assert signature.parameters[argument].default == ast.literal_eval(default), name

        pointer = re.search(r"See docs/([\w-]+\.md)\S*\.$", function.__doc__)
        assert pointer and (ROOT / "docs" / pointer[1]) == page, name
