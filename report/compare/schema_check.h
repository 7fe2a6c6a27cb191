#pragma once
// Whether a JSON document is one that timercheck-report --json writes: held
// against report.schema.json, which is built into the program, by the parts
// of JSON Schema 2020-12 that it uses (type, properties, required,
// additionalProperties, items, minItems, maxItems, oneOf, $ref into $defs,
// const, enum, pattern, minimum, maximum, exclusiveMinimum); and against
// what the schema cannot say: no whole number beyond 10^18, which no run
// counts to. A document from elsewhere is refused at its first violation,
// named by its JSON pointer ("/periods/overruns"), before anything of it
// is read.

#include <string>

#include <nlohmann/json.hpp>

#include "report/os/outcome.h"

namespace report {

// Succeeds for a document of the schema; otherwise a failure whose reason
// is the first violation found ("/periods/overruns: -5 is less than 0").
Outcome<> CheckReportDocument(const nlohmann::json& document);

}  // namespace report
