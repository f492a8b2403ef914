"""Presigns S3 PUT URLs with botocore at fixed times, one line per case.

Input: a JSON file holding a list of objects with url, access, secret,
region and time (Unix seconds). The object key in url is already encoded.
"""
import datetime
import json
import sys
from unittest import mock

from botocore.auth import S3SigV4QueryAuth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

with open(sys.argv[1], encoding="utf-8") as f:
    cases = json.load(f)
for case in cases:
    auth = S3SigV4QueryAuth(Credentials(case["access"], case["secret"]), "s3",
                            case["region"], expires=120)
    request = AWSRequest(method="PUT", url=case["url"])
    fixed = datetime.datetime.utcfromtimestamp(case["time"])
    with mock.patch("botocore.auth.datetime") as clock:
        clock.datetime.utcnow.return_value = fixed
        auth.add_auth(request)
    print(request.url)
