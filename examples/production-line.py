#!/usr/bin/env python3
"""An end-of-line test station for one bill validator, built on quorlin-cli --json.

  production-line.py --port PORT [--manufacturer ITL] [--product-code QV-16R]
                     [--bills 1] [--seconds 60] [--cli quorlin-cli]

1. Identifies the device (category, product code, serial number, software revision,
   manufacturer) and checks what it gave against the expected values.
2. Runs the acceptance test: a bill-acceptance run that waits until --bills credits have come
   in (the operator feeds them when told to), then aborts it.
Prints one line a step and PASS or FAIL with the reason; the exit status is 0 for a device that
passed, 1 for one that failed, 2 when the test could not run (no port, no quorlin-cli).
Every line quorlin-cli writes is one JSON object (man quorlin-cli, JSON OUTPUT).
"""
import argparse
import json
import subprocess
import sys
import time

IDENTIFY = ("request-equipment-category-id\nrequest-product-code\nrequest-serial-number\n"
            "request-software-revision\nrequest-manufacturer-id\n")


def objects(stream):
    """Each line of quorlin-cli's output as a JSON object."""
    for line in stream:
        yield json.loads(line)


def fail(why):
    print("FAIL: " + why, flush=True)
    sys.exit(1)


def identify(cli, port):
    """The named values of every transaction of the identity script, in one dict."""
    run = subprocess.run([cli, "--json", "--port", port, "--script", "-"], input=IDENTIFY,
                         capture_output=True, text=True, timeout=60)
    if run.returncode == 2:
        print(run.stderr, end="", file=sys.stderr)
        sys.exit(2)
    values = {}
    for record in objects(run.stdout.splitlines()):
        if record["type"] != "transaction":
            continue
        if record["result"] != "ok" or record["in_doubt"]:
            fail(f"identification: {record['name']}: {record['fault'] or 'reading in doubt'}")
        values.update(record["values"])
    if run.returncode != 0:
        fail("identification: " + (run.stderr.strip() or f"exit status {run.returncode}"))
    return values


def acceptance(cli, port, bills, seconds):
    """The credits of a bill-acceptance run that waits for `bills` of them."""
    run = subprocess.Popen([cli, "--json", "--port", port, "--script", "-"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    run.stdin.write("poll-accept 1\n")  # 1: bills named by their identifiers
    run.stdin.flush()
    credits, told, deadline = [], False, time.monotonic() + seconds
    for record in objects(run.stdout):
        # The run's first poll only learns where the device's event counter stands: bills
        # inserted from then on are counted.
        if not told and record.get("header") == 159 and record["result"] == "ok":
            print(f"Insert {bills} bill(s) now", flush=True)
            told = True
        if record["type"] == "event" and record["event"] == "credit":
            credits.append(record)
            print(f"  credit: {record['bill']} (type {record['bill_type']})", flush=True)
        if len(credits) >= bills or time.monotonic() > deadline:
            break
    run.stdin.write("abort\n")
    run.stdin.close()
    for record in objects(run.stdout):
        if record["type"] == "event" and record["event"] == "credit":
            credits.append(record)
    if run.wait(timeout=60) != 0:
        fail(f"acceptance: quorlin-cli ended with status {run.returncode}")
    if len(credits) < bills:
        fail(f"acceptance: {len(credits)} of {bills} bills credited in {seconds} s")
    return credits


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", required=True)
    parser.add_argument("--manufacturer", default="ITL")
    parser.add_argument("--product-code", default="QV-16R")
    parser.add_argument("--bills", type=int, default=1)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--cli", default="quorlin-cli")
    args = parser.parse_args()

    try:
        values = identify(args.cli, args.port)
    except FileNotFoundError:
        print(f"{args.cli}: not found", file=sys.stderr)
        sys.exit(2)
    print(f"Identity: {values.get('manufacturer')} {values.get('product_code')}, "
          f"serial number {values.get('serial_number')}, "
          f"software {values.get('software_revision')}", flush=True)
    for key, expected in (("manufacturer", args.manufacturer),
                          ("product_code", args.product_code)):
        if values.get(key) != expected:
            fail(f"{key} is {values.get(key)!r}, expected {expected!r}")
    credits = acceptance(args.cli, args.port, args.bills, args.seconds)
    total = sum(c["value"] or 0 for c in credits)
    print(f"PASS: serial number {values.get('serial_number')}, {len(credits)} bill(s), "
          f"{total:g} in all", flush=True)


if __name__ == "__main__":
    main()
