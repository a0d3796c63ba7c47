#!/usr/bin/python3
"""Renders a chat template as the model hub's tokenizers do (jinja2 with
trim_blocks and lstrip_blocks, the strftime_now helper) for one system and one
user message with the generation prompt.

    /usr/bin/python3 render_chat.py TEMPLATE_FILE BOS_TOKEN DATE SYSTEM_FILE USER_FILE

The message files are read as they stand (no newline translation).

Prints the rendered text to stdout with no added newline. DATE is what
strftime_now returns. Needs python3-jinja2.
"""
import sys

import jinja2.ext
from jinja2.sandbox import ImmutableSandboxedEnvironment


def main():
    template_file, bos, date, system_file, user_file = sys.argv[1:6]
    with open(template_file, encoding="utf-8") as f:
        source = f.read()
    messages = []
    with open(system_file, encoding="utf-8", newline="") as f:
        system = f.read()
    if system:
        messages.append({"role": "system", "content": system})
    with open(user_file, encoding="utf-8", newline="") as f:
        messages.append({"role": "user", "content": f.read()})
    env = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True, extensions=[jinja2.ext.loopcontrols])
    env.globals["strftime_now"] = lambda fmt: date
    text = env.from_string(source).render(messages=messages, add_generation_prompt=True, bos_token=bos,
                                          eos_token="", tools=None)
    sys.stdout.buffer.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
