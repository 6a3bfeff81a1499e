#!/usr/bin/env python3
"""A custom client that keeps notes and copies them to the clipboard. See docs/adapters.md."""

import collections
import json
import os
import pathlib
import sys
import time
import uuid

CLIENT = "org.example.notes"
# Writing inside the bundle would change it, and end its approval.
NOTES = pathlib.Path(os.environ["VELK_ZARN_ADAPTER_DATA_DIR"], "notes.txt")

backlog = collections.deque()
sequence = 0


class Failure(Exception):
    def __init__(self, code, message):
        self.error = {"code": code, "message": message}


def send(**message):
    print(json.dumps(message), flush=True)


def receive():
    line = sys.stdin.readline()
    return json.loads(line) if line else sys.exit()


def technique(name, **params):
    """Asks the host to do something. What the host asks meanwhile waits in the backlog."""
    send(id=str(uuid.uuid4()), method="technique." + name, params=params)
    while "method" in (message := receive()):
        backlog.append(message)
    if "error" in message:
        raise Failure("unavailable", message["error"]["message"])
    return message["result"]


def notes():
    return NOTES.read_text() if NOTES.exists() else ""


def add(note):
    with NOTES.open("a") as file:
        print(note, file=file)


def state(_=None):
    global sequence
    sequence += 1
    return {"clientID": CLIENT, "servicePhase": "ready", "detail": f"Notes: {len(notes().splitlines())}",
            "resources": [], "mappingRevision": 0, "behaviorStates": {}, "sequence": sequence}


def execute(params):
    action = params["action"]
    if action["behaviorID"] == "notes.add":
        add(action.get("value") or time.strftime("%H:%M"))
    else:
        technique("os", operation="pasteboard.replace", text=notes())
    return {"requestID": params["requestID"], "clientID": CLIENT, "success": True, "resultingState": state()}


def deliver(params):
    add(params["transcript"])
    send(method="adapter.state", params=state())
    return {}


def acknowledge(_):
    return {}  # A null result would count as none.


def unsupported(_):
    raise Failure("unsupportedAction", "Notes cannot do that")


HANDLERS = {
    "adapter.initialize": acknowledge,
    "adapter.start": acknowledge,
    "adapter.stop": acknowledge,
    "adapter.refresh": state,
    "adapter.execute": execute,
    "adapter.dictation.capture": acknowledge,
    "adapter.dictation.prepare": acknowledge,
    "adapter.dictation.deliver": deliver,
}

while True:
    request = backlog.popleft() if backlog else receive()
    if "id" in request:
        try:
            send(id=request["id"], result=HANDLERS.get(request["method"], unsupported)(request.get("params")))
        except Failure as failure:
            send(id=request["id"], error=failure.error)
