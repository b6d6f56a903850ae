#!/usr/bin/env python3
"""What ptp_fleet serves over HTTP, asked by clients that are well and by those that are not.

    serve_test.py --program PTP_FLEET --nats NATS_SERVER --description OPENAPI_YAML --folder FOLDER
"""

import argparse
import gzip
import http.client
import json
import pathlib
import re
import shutil
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent / "page"))
from live_fleet import OPERATOR, TOKEN, Fleet  # noqa: E402

SKIPPED = 77
ELEMENTS = 20
FAULTS = '[[fault]]\nkind = "grandmaster_loss"\nelement = 1\nat = 6\nlasts = 600\n'
AUTHORIZED = {"Authorization": f"Bearer {TOKEN}"}


class Client:
    """Requests whose answers are as the description says."""

    def __init__(self, fleet, description):
        self.fleet, self.description = fleet, description

    def ask(self, method, path, body=None, header=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.fleet.port, timeout=15)
        text = json.dumps(body) if isinstance(body, (dict, list)) else body
        connection.request(method, path, text, header or {})
        answer = connection.getresponse()
        content = answer.read()
        connection.close()
        if answer.headers.get("Content-Encoding") == "gzip":
            content = gzip.decompress(content)
        kind = answer.headers.get_content_type()
        found = json.loads(content) if "json" in kind else content.decode()
        if path.startswith("/api/") and method in ("GET", "POST"):
            self.check(method, path, answer.status, kind, found)
        return answer, found

    def check(self, method, path, status, kind, found):
        route = self.route_of(path.split("?")[0])
        if route is None or method.lower() not in self.description["paths"][route]:
            schema = {"$ref": "#/components/schemas/Problem"}
        else:
            responses = self.description["paths"][route][method.lower()]["responses"]
            response = responses.get(str(status), responses.get("default"))
            while "$ref" in response:
                response = self.description["components"]["responses"][response["$ref"].split("/")[-1]]
            schema = response["content"][kind]["schema"]
        resolver = jsonschema.RefResolver.from_schema(self.description)
        jsonschema.Draft202012Validator(schema, resolver=resolver).validate(found)

    def route_of(self, path):
        for route in self.description["paths"]:
            if re.fullmatch(re.sub(r"\{[a-z]+\}", "[^/]+", route), path):
                return route
        return None


class Element:
    """Takes what comes for an element, and says nothing."""

    def __init__(self, port, subject):
        self.socket = socket.create_connection(("127.0.0.1", port), 10)
        self.socket.sendall(b'CONNECT {"verbose":false,"headers":true}\r\nSUB ' + subject.encode() + b" 1\r\nPING\r\n")
        self.wait_for(b"PONG")

    def wait_for(self, word):
        heard = b""
        while word not in heard:
            heard += self.socket.recv(65536)
        return heard

    def wait_for_message(self):
        return self.wait_for(b"MSG ")


class ServeTest(unittest.TestCase):
    def get(self, path, status=200, **more):
        answer, found = client.ask("GET", path, **more)
        self.assertEqual(answer.status, status, found)
        return found

    def post(self, path, body, status, header=None):
        answer, found = client.ask("POST", path, body, header)
        self.assertEqual(answer.status, status, found)
        return found

    def test_everything_described_is_served(self):
        now = int(time.time() * 1000)
        span = f"from={now - 60000}&to={now + 1000}"
        for path in ("overview", "clocks", "clocks/sim3/0", "clocks/sim3/0/events", f"clocks/sim3/0/series?{span}&points=10",
                     f"clocks/sim3/0/difference?{span}", "tree", "alarms?ended=10", "commands", "elements/sim3/commands",
                     "session"):
            self.get(f"/api/v1/{path}")
        self.assertIn("ptp_fleet_clocks{state=", self.get("/metrics"))
        self.assertTrue(self.get("/healthz")["healthy"])
        self.assertEqual(yaml.safe_load(self.get("/openapi.yaml")), client.description)

    def test_rows_are_the_clocks_and_later_what_changed(self):
        table = self.get("/api/v1/clocks")
        names = {row[table["columns"].index("clock")] for row in table["rows"]}
        self.assertEqual(names, {f"sim{number}/0" for number in range(ELEMENTS)})
        self.assertTrue(table["complete"])
        future = self.get(f"/api/v1/clocks?since={table['change'] + 10**9}")
        self.assertTrue(future["complete"], "a number that is not known is answered with everything")
        later = self.get(f"/api/v1/clocks?since={table['change']}")
        self.assertFalse(later["complete"])
        offsets = self.get("/api/v1/clocks?columns=index,offset")
        self.assertEqual([len(row) for row in offsets["rows"]], [2] * ELEMENTS)

    def test_a_series_has_no_more_points_than_wanted(self):
        now = int(time.time() * 1000)
        series = self.get(f"/api/v1/clocks/sim3/0/series?from={now - 600000}&to={now + 1000}&points=5")
        self.assertTrue(1 <= len(series["time"]) <= 5, series["time"])
        for low, mean, high in zip(series["offset_min"], series["offset_mean"], series["offset_max"]):
            self.assertTrue(low <= mean <= high)

    def test_what_was_just_reported_counts_as_past(self):
        now = int(time.time() * 1000)
        fields = self.get(f"/api/v1/clocks/sim3/0/difference?from={now - 3600000}&to={now + 1000}")["fields"]
        self.assertIn("ptp_clk_default_ds_msg", {field["message"] for field in fields})
        self.assertEqual(self.get(f"/api/v1/clocks/sim3/0/difference?from={now}&to={now}")["fields"], [])
        fleet.until(lambda: self.get("/api/v1/clocks/sim1/0/events")["changes"], 20)

    def test_wrong_questions_are_told_what_is_wrong(self):
        for path, word in (("clocks?since=yesterday", "since"), ("clocks?columns=index,colour", "colour"),
                           ("clocks/sim3/0/series?from=1", "to"), ("clocks/sim3/0/series?from=2&to=1", "before"),
                           ("clocks/sim3/0/series?from=1&to=99999999999999999999", "to"),
                           ("clocks/sim3/0/events?limit=0", "limit")):
            self.assertIn(word, self.get(f"/api/v1/{path}", 400)["detail"])
        for path in ("clocks/sim999/0", "clocks/sim999/0/events", "clocks/%00/0", "nothing", "clocks/a/b/c/d", ""):
            self.get(f"/api/v1/{path}", 404)
        for path in ("/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/page.js/../fleet.toml"):
            self.assertEqual(client.ask("GET", path)[0].status, 404)

    def test_other_methods_are_refused_with_those_there_are(self):
        for method, path, allowed in (("DELETE", "/api/v1/alarms", "GET"), ("POST", "/api/v1/clocks", "GET"),
                                      ("PUT", "/api/v1/elements/sim3/commands", "GET, POST"), ("POST", "/metrics", "GET")):
            answer, _ = client.ask(method, path)
            self.assertEqual((answer.status, answer.headers["Allow"]), (405, allowed))
        answer, _ = client.ask("HEAD", "/metrics")
        self.assertEqual(answer.status, 200)

    def test_only_a_token_lets_act(self):
        body = {"command": {"ptp_utc_offset_cmd": {}}, "version": 0}
        for header in ({}, {"Authorization": "Bearer 0123456789abcdef-of-a-tesT"}, {"Authorization": f"Bearer {TOKEN}x"},
                       {"Authorization": f"Bearer {TOKEN[:-1]}"}, {"Authorization": TOKEN}, {"Authorization": "Bearer "}):
            self.post("/api/v1/elements/sim3/commands", body, 401, header)
            self.post("/api/v1/alarms/1/acknowledge", {}, 401, header)
            self.assertIsNone(self.get("/api/v1/session", header=header)["operator"])
        self.assertEqual(self.get("/api/v1/session", header=AUTHORIZED), {"takes_commands": True, "operator": OPERATOR})
        self.assertEqual(self.get("/api/v1/elements/sim3/commands")["commands"], [])

    def test_who_comes_second_with_a_command_learns_it(self):
        path = "/api/v1/elements/sim5/commands"
        command = {"ptp_utc_offset_cmd": {"ptp_utc_offset": {
            "utc_offset": 37, "leap_second_offset": 0, "leap_second_day": 0, "leap_second_month": 0, "leap_second_year": 0,
            "v_port_index": 0, "utc_offset_valid": True}}}
        self.post(path, {"command": command, "version": 0}, 400, AUTHORIZED)  # nobody listens there
        element = Element(fleet.nats_port, "ptp-cmd.sim5.*")
        version = self.get(path)["version"]
        first = self.post(path, {"command": command, "version": version}, 202, AUTHORIZED)
        self.assertEqual((first["by"], first["message"]), (OPERATOR, "ptp_utc_offset_cmd"))
        self.assertIn(b"ptp-cmd.sim5.ptp_utc_offset_cmd", element.wait_for_message())
        self.post(path, {"command": command, "version": version}, 409, AUTHORIZED)
        told = self.get(path)
        self.assertGreater(told["version"], version)
        self.assertIn(first["id"], [each["id"] for each in told["commands"]])
        for body in ({"command": {"ptp_no_such_cmd": {}}, "version": told["version"]}, {"version": 0}, {"command": command},
                     {"command": command, "version": -1}, {"command": {}, "version": 0}, "{", [], {"more": 1}):
            self.post(path, body, 400, AUTHORIZED)

    def test_an_alarm_is_taken_care_of_by_name(self):
        fleet.until(lambda: self.get("/api/v1/alarms")["alarms"], 40)
        alarm = self.get("/api/v1/alarms")["alarms"][0]
        path = f"/api/v1/alarms/{alarm['id']}"
        taken = self.post(f"{path}/acknowledge", {"comment": "on it"}, 200, AUTHORIZED)["acknowledged"]
        self.assertEqual((taken["by"], taken["comment"]), (OPERATOR, "on it"))
        self.assertEqual(self.post(f"{path}/silence", {"minutes": 5}, 200, AUTHORIZED)["silenced"]["by"], OPERATOR)
        self.assertIsNone(self.post(f"{path}/silence", {"minutes": 0}, 200, AUTHORIZED)["silenced"])
        for minutes in (-1, 1.5, "5", 10**6):
            self.post(f"{path}/silence", {"minutes": minutes}, 400, AUTHORIZED)
        self.post("/api/v1/alarms/999999/acknowledge", {}, 404, AUTHORIZED)

    def test_a_body_that_is_too_long_is_refused(self):
        self.post("/api/v1/elements/sim3/commands", "x" * 100_000, 413, AUTHORIZED)
        with socket.create_connection(("127.0.0.1", fleet.port), 5) as peer:
            peer.sendall(b"POST /api/v1/elements/sim3/commands HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n")
            self.assertIn(b" 413 ", peer.recv(200))

    def test_what_changes_is_streamed_from_where_a_client_stood(self):
        before = self.get("/api/v1/clocks")
        connection = http.client.HTTPConnection("127.0.0.1", fleet.port, timeout=20)
        connection.request("GET", "/api/v1/stream", headers={"Last-Event-ID": "1"})
        stream = connection.getresponse()
        self.assertEqual(stream.headers.get_content_type(), "text/event-stream")
        lines = [stream.readline().decode().rstrip("\n") for _ in range(8)]
        data = json.loads(next(line for line in lines if line.startswith("data: "))[6:])
        connection.close()
        self.assertIn("event: clocks", lines)
        self.assertTrue(data["complete"])
        self.assertEqual(len(data["rows"]), ELEMENTS)
        number = int(next(line for line in lines if line.startswith("id: "))[4:])
        self.assertGreaterEqual(number, before["change"])
        self.get("/api/v1/stream?since=never", 400)

    def test_slow_clients_hold_nobody_up_and_are_ended(self):
        slow = [socket.create_connection(("127.0.0.1", fleet.port), 5) for _ in range(40)]
        begin = time.monotonic()
        for one in slow:
            one.sendall(b"GET /api/v1/over")
        ended = []

        def dribble(one):
            try:
                while time.monotonic() < begin + 25:
                    one.sendall(b"x")
                    time.sleep(0.5)
            except OSError:
                ended.append(time.monotonic() - begin)

        threads = [threading.Thread(target=dribble, args=(one,)) for one in slow]
        for thread in threads:
            thread.start()
        asked = time.monotonic()
        self.get("/api/v1/overview")
        self.assertLess(time.monotonic() - asked, 1)
        for thread, one in zip(threads, slow):
            thread.join()
            one.close()
        self.assertEqual(len(ended), len(slow), "a byte now and then keeps no connection")
        self.assertLess(max(ended), 20)

    def test_one_peer_cannot_take_all_connections(self):
        many = []
        for _ in range(200):
            one = socket.create_connection(("127.0.0.1", fleet.port), 5)
            many.append(one)
        time.sleep(0.5)
        closed = 0
        for one in many:
            one.setblocking(False)
            try:
                closed += one.recv(1) == b""
            except BlockingIOError:
                pass
            except OSError:
                closed += 1
            one.close()
        self.assertGreaterEqual(closed, 100)
        fleet.until(lambda: fleet.get("/api/v1/overview"), 5)


if __name__ == "__main__":
    options = argparse.ArgumentParser()
    for name in ("program", "nats", "description", "folder"):
        options.add_argument(f"--{name}", required=True)
    given, rest = options.parse_known_args()
    try:
        import jsonschema
        import yaml
    except ImportError as missing:
        print(f"skipped: {missing}; install python3-jsonschema and python3-yaml")
        sys.exit(SKIPPED)
    if not given.nats or given.nats.endswith("NOTFOUND"):
        print("skipped: there is no nats-server; install the package of that name")
        sys.exit(SKIPPED)
    shutil.rmtree(given.folder, ignore_errors=True)
    described = yaml.safe_load(pathlib.Path(given.description).read_text())
    with Fleet(given.program, given.nats, given.folder, ELEMENTS, FAULTS) as fleet:
        client = Client(fleet, described)
        fleet.start_elements()
        outcome = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2, warnings="ignore").result
    sys.exit(0 if outcome.wasSuccessful() else 1)
