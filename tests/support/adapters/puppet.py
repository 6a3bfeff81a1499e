#!/usr/bin/env python3
"""An adapter that runs the Python in each action's value, and reports `detail` as JSON in the result."""

import base64
import json
import os
import pathlib
import signal
import sys
import time

CLIENT = json.load(open("adapter.json"))["client"]["id"]
DATA = pathlib.Path(os.environ["VELK_ZARN_ADAPTER_DATA_DIR"])
backlog = []
received = []


def write(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def send(**message):
    write(json.dumps(message) + "\n")


def receive():
    received.append(json.loads(sys.stdin.readline() or sys.exit()))
    return received[-1]


def technique(method, /, **params):
    """The result, or the error's message."""
    send(id="t", method="technique." + method, params=params)
    while "method" in (message := receive()):
        backlog.append(message)
    return message["error"]["message"] if "error" in message else message["result"]


def state(detail="Ready", **changes):
    return {"clientID": CLIENT, "servicePhase": "ready", "detail": detail, "resources": [],
            "mappingRevision": 0, "behaviorStates": {}, "sequence": 7} | changes


def execute(params):
    """The code may change `result`, or set `answer` to send something else."""
    global result, detail, answer
    result, detail = {"requestID": params["requestID"], "clientID": CLIENT, "success": True}, None
    exec(params["action"]["value"], globals())
    return {"detail": json.dumps(detail)} | result


handlers = {
    "adapter.refresh": lambda _: state(),
    "adapter.execute": execute,
    "adapter.asset": lambda params: params | {"mediaType": "image/png", "data": "AAEC"},
    "adapter.stop": lambda _: (DATA / "stopped").write_text("yes"),
}

with (DATA / "launches").open("a") as launches:
    print(os.getpid(), file=launches)
while True:
    request, answer = backlog.pop(0) if backlog else receive(), None
    if "id" in request and "method" in request:
        outcome = handlers.get(request["method"], lambda _: {})(request.get("params"))
        send(id=request["id"], **(answer or {"result": outcome}))
