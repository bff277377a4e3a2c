"""Checks a JSON document against a JSON Schema (draft 4, as the OpenAPI 3.0
schema is written). Usage: openapi_schema_check.py SCHEMA DOCUMENT.
Prints every violation and exits 1 when there is one."""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    document = json.load(f)
errors = sorted(jsonschema.Draft4Validator(schema).iter_errors(document), key=lambda e: list(e.path))
for e in errors:
    print("/".join(str(p) for p in e.path) + ": " + e.message)
sys.exit(1 if errors else 0)
