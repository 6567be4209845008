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
