"""Ctrl-C cancels the call of the thread that receives KeyboardInterrupt and no other: calls on
other threads, running or started after the press, run to completion. Each case runs in a
child process, so the signal never reaches the test runner."""
import os
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent(r"""
    import os, signal, threading, time
    from quorlin import _native as nat

    curve = [0, 0, 1, -1, 0]
    expected = nat.ap.moments(curve, 30000)
    expected_json = nat.call('{"fn":"moments","a":[0,0,1,-1,0],"n":30000}')
    stop = threading.Event()
    outcomes = []

    def worker(kind):
        calls = 0
        try:
            while not stop.is_set() or calls < 5:
                if kind == "pool":
                    assert nat.ap.moments(curve, 30000, threads=2) == expected
                else:
                    assert nat.call('{"fn":"moments","a":[0,0,1,-1,0],"n":30000}') == expected_json
                calls += 1
            outcomes.append(("ok", calls))
        except BaseException as e:
            outcomes.append((type(e).__name__, calls))

    threads = [threading.Thread(target=worker, args=(k,)) for k in ["pool", "pool", "json", "json"]]
    for t in threads:
        t.start()
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    start = time.monotonic()
    try:
        nat.ap.moments(curve, 10**13)
        main = "finished"
    except KeyboardInterrupt:
        main = "interrupted"
    seconds = time.monotonic() - start
    # The other threads keep calling for a while after the press.
    time.sleep(0.5)
    stop.set()
    for t in threads:
        t.join()
    print(main, round(seconds, 1))
    print(sorted(o[0] for o in outcomes))
    print(min(o[1] for o in outcomes))
""")


def test_ctrl_c_cancels_only_the_call_of_the_importing_thread():
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, timeout=240)
    assert out.returncode == 0, out.stderr
    main, outcomes, fewest = out.stdout.splitlines()
    assert main.split()[0] == "interrupted"
    assert float(main.split()[1]) < 30
    assert outcomes == "['ok', 'ok', 'ok', 'ok']"
    assert int(fewest) >= 5


PRESS_AT_ANY_POINT = textwrap.dedent(r"""
    import os, signal, sys, threading, time
    from quorlin import _native as nat

    # Runs f with a press after `delay` seconds. A press that comes while f runs must end it
    # with KeyboardInterrupt; on a busy machine f may end before the press, which proves
    # nothing either way.
    def pressed(f, delay):
        press = {}
        def fire():
            press["t"] = time.monotonic()
            os.kill(os.getpid(), signal.SIGINT)
        timer = threading.Timer(delay, fire)
        try:
            try:
                timer.start()
                f()
                end = time.monotonic()
                timer.cancel()
                timer.join()
                return "returned after the press" if press.get("t", end) < end else "finished first"
            except KeyboardInterrupt:
                timer.join()
                return "interrupted after %.1f" % (time.monotonic() - press["t"])
        except KeyboardInterrupt:
            timer.join()
            return "finished first"

    # A kernel of 1500 x 1499 entries and its reply of 9 MB: phases of computing, building
    # the basis, converting and writing the reply, freeing it.
    kernel = '{"fn":"mat_kernel","m":[[%s]]}' % ",".join(str(i + 1) for i in range(1500))
    # 216816 primes: sieving, the list, its JSON value and text.
    aplist = '{"fn":"aplist","a":[0,0,1,-1,0],"n":3000000}'
    for request in [kernel, aplist]:
        start = time.monotonic()
        nat.call(request)
        whole = time.monotonic() - start
        for fraction in [0.1, 0.4, 0.7, 0.9]:
            print(pressed(lambda: nat.call(request), fraction * whole))
    # A factoriser that sleeps: the press reaches the Python code at once.
    print(pressed(lambda: nat.mf.newspace(23, 2, lambda c: time.sleep(60), threads=2), 0.5))
    print(nat.mf.newspace(23, 2, lambda c: [(tuple(c), 1)])["orbit_charpolys"])
""")


def test_a_press_at_any_point_of_a_call_ends_it():
    out = subprocess.run([sys.executable, "-c", PRESS_AT_ANY_POINT], capture_output=True, text=True, timeout=240)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert len(lines) == 10, out.stdout
    assert "returned after the press" not in lines, lines
    interrupted = [line for line in lines[:9] if line.startswith("interrupted after")]
    assert len(interrupted) >= 5, lines
    assert all(float(line.split()[-1]) < 5 for line in interrupted), lines
    assert lines[8].startswith("interrupted after"), lines   # the sleeping factoriser
    assert lines[9] == "[[-1, 1, 1]]"
