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
