// "AssignObjectCase": makes an object take part in a case. No answer.
//
//   <AssignObjectCase ObjectID="1042" CaseName="Design"/>
// In an ordinary project (and in the as-built project past its pre-project state) the object must be claimed
// for the project first.
#pragma once

#include <string>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class AssignCaseParser : public SAXSchemaParser {
 public:
  enum : LONG { kAssignObjectCase = 0, kObjectID = 1, kCaseName = 2 };
  explicit AssignCaseParser(Main* service) : service_(service) {}

  const SAXSchemaEntry* GetSchema() override;
  // The parser handles the request element itself.
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;
  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: checks the claim and assigns the object.
  HRESULT End(LONG id) override;

 private:
  // Whether the current project may change the object only once it has claimed it.
  bool ClaimRequired(GXComException& ex);

  Main* service_;
  LONG objectId_ = 0;
  std::u16string caseName_;
};
