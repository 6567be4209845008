import os

import pytest


@pytest.fixture(scope="session")
def native():
    from quorlin import _native

    return _native


@pytest.fixture(scope="session")
def qn_host():
    path = os.environ.get("QN_HOST")
    if not path or not os.path.exists(path):
        pytest.fail("QN_HOST must name the C host program built beside libquorlin.so")
    return path


@pytest.fixture(scope="session")
def ctrl_c():
    """Runs call() with a Ctrl-C pressed `delay` seconds after it starts; says "interrupted"
    when the press ended the call with KeyboardInterrupt and "finished" when the call ended
    first. A press that lands after the call has ended is absorbed here, so a slow or fast
    machine fails the one test and never reaches the test runner itself."""
    import signal
    import threading

    def run(call, delay):
        timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
        returned = False
        outcome = "finished"
        try:
            try:
                timer.start()
                call()
                returned = True
                timer.cancel()
                timer.join()
            except KeyboardInterrupt:
                if not returned:
                    outcome = "interrupted"
                timer.join()
        except KeyboardInterrupt:
            timer.join()
        return outcome

    return run
