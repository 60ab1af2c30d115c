// A generated plant model for benchmarks and load tests: one root and n equipment items, each with a name, a
// mass flow in two cases and an integer, as JSON text.
#pragma once

#include <string>

inline std::string GenerateModel(int n) {
  std::string s = R"({"quantityTypes": [{"name": "MassFlow", "units": [{"name": "kg/s"}, {"name": "kg/h", "factor": 0.0002777777777777778}]}],
 "classes": [{"name": "Item", "attributes": [{"name": "DisplayName", "caseDependent": false},
   {"name": "MassFlowRate", "type": "Real", "quantityType": "MassFlow"}, {"name": "Count", "type": "Integer", "caseDependent": false},
   {"name": "Tag"}, {"name": "Duty", "type": "Real"}]}],
 "cases": [{"name": "Design"}, {"name": "Turndown"}], "root": 1,
 "objects": [)";
  s.reserve(static_cast<std::size_t>(n) * 170);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) s += ",\n";
    std::string id = std::to_string(i);
    s += "{\"oid\": " + id + ", \"class\": \"Item\", \"name\": \"P-" + id + "\", \"common\": {\"Count\": " + id +
         "}, \"values\": {\"Design\": {\"MassFlowRate\": " + id + ".5, \"Tag\": \"T" + id +
         "\"}, \"Turndown\": {\"MassFlowRate\": " + std::to_string(i / 2) + ".25}}}";
  }
  s += "]}";
  return s;
}
