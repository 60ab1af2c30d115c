// "RemoveObjectCase": takes an object out of a case. No answer, no claim check.
//
//   <RemoveObjectCase ObjectID="1042" CaseName="Design"/>
#pragma once

#include "dataservices/vivorizavuzuvov/objectcaseparser.h"

class RemoveCaseParser : public ObjectCaseParser {
 public:
  enum : LONG { kRemoveObjectCase = kRequestElement };
  explicit RemoveCaseParser(Main* service) : ObjectCaseParser(service) {}

  const SAXSchemaEntry* GetSchema() override;
  // At the end of the request element: removes the object from the case.
  HRESULT End(LONG id) override;
};
