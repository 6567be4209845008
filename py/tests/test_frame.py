"""The guarded call frame, driven through the test-only module _frame_test: cancellation by
Ctrl-C, per-call pools, and how engine errors and failures reach Python."""
import os
import signal
import threading

import pytest

import _frame_test as ft


def cpus():
    return len(os.sched_getaffinity(0))


def test_pool_runs_the_job_on_a_worker():
    me = threading.get_native_id()
    tid, concurrency = ft.where()
    assert tid == me  # root functions run on the calling thread
    tid, concurrency = ft.where(1)
    assert tid != me and concurrency == 1
    tid, concurrency = ft.where(threads=3)
    assert tid != me and concurrency == 3
    # 0 selects the pool library's default size, that of the process-wide pool.
    tid, concurrency = ft.where(0)
    assert tid != me and concurrency == ft.where()[1] and 1 <= concurrency <= cpus()


def test_threads_argument():
    with pytest.raises(OverflowError):
        ft.where(-1)
    with pytest.raises(OverflowError):
        ft.where(2**64)
    with pytest.raises(ValueError, match="threads must be at most 1024"):
        ft.where(1025)
    with pytest.raises(TypeError, match="threads"):
        ft.where("2")
    assert ft.where(1024)[1] == 1024


def handler_before():
    requested, presses, handler = ft.state()
    assert (requested, presses) == (False, 0)
    return handler


@pytest.mark.parametrize("threads", [None, 1, 2])
def test_engine_error_is_value_error(threads):
    before = handler_before()
    with pytest.raises(ValueError) as e:
        ft.fail("the level must be a positive integer", threads)
    assert str(e.value) == "the level must be a positive integer"
    assert ft.state() == (False, 0, before)


@pytest.mark.parametrize("threads", [None, 1])
def test_invariant_failure_is_a_base_exception(threads):
    before = handler_before()
    with pytest.raises(BaseException) as e:
        ft.fault(threads)
    assert not isinstance(e.value, Exception)
    assert type(e.value).__name__ == "EngineFault"
    assert str(e.value) == "engine invariant violated: test"
    assert ft.state() == (False, 0, before)


def test_sigint_handler_only_on_the_importing_thread():
    before = handler_before()
    assert ft.sigint_inside() == ft.on_sigint()
    assert ft.sigint_inside(2) == ft.on_sigint()
    seen = []
    t = threading.Thread(target=lambda: seen.append(ft.sigint_inside(1)))
    t.start()
    t.join()
    assert seen == [before]
    assert ft.state() == (False, 0, before)


@pytest.mark.parametrize("threads", [None, 1, 4])
def test_ctrl_c_cancels_a_guarded_call(threads):
    before = handler_before()
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt) as e:
            ft.spin(30.0, threads)
        assert e.value.args == ()
    finally:
        timer.join()
    # Everything the frame changed is back, and the next call runs normally.
    assert ft.state() == (False, 0, before)
    assert ft.spin(0.01, threads) is False


def test_level_and_weight_check():
    ft.lk(1, 2**31 - 1)
    for n, k, message in [
        (0, 1, "the level must be a positive integer"),
        (0, 2, "the level must be a positive integer"),
        (1, 1, "the weight must be an integer 2 <= k < 2^31"),
        (1, 2**31, "the weight must be an integer 2 <= k < 2^31"),
    ]:
        with pytest.raises(ValueError) as e:
            ft.lk(n, k)
        assert str(e.value) == message
    with pytest.raises(OverflowError, match="'n'"):
        ft.lk(-1, 2)
    with pytest.raises(OverflowError, match="'k'"):
        ft.lk(1, 2**64)
    with pytest.raises(TypeError, match="'n'"):
        ft.lk(1.0, 2)


def test_big_integers_come_out_exactly():
    values = [0, 1, -1, 2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 3**200, -(7**150)]
    assert ft.py2([[str(v) for v in values], [], ["5"]]) == [values, [], [5]]
    assert ft.py2([]) == []
