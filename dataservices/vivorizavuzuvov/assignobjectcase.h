// "AssignObjectCase": makes an object take part in a case. No answer.
//
//   <AssignObjectCase ObjectID="1042" CaseName="Design"/>
// In an ordinary project (and in the as-built project past its pre-project state) the object must be claimed
// for the project first.
#pragma once

#include "dataservices/vivorizavuzuvov/objectcaseparser.h"

class AssignCaseParser : public ObjectCaseParser {
 public:
  enum : LONG { kAssignObjectCase = kRequestElement };
  explicit AssignCaseParser(Main* service) : ObjectCaseParser(service) {}

  const SAXSchemaEntry* GetSchema() override;
  // At the end of the request element: checks the claim and assigns the object.
  HRESULT End(LONG id) override;

 private:
  // Whether the current project may change the object only once it has claimed it.
  bool ClaimRequired(GXComException& ex);
};
