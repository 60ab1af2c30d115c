// "RemoveObjectCase": takes an object out of a case. No answer, no claim check.
//
//   <RemoveObjectCase ObjectID="1042" CaseName="Design"/>
#pragma once

#include <string>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class RemoveCaseParser : public SAXSchemaParser {
 public:
  enum : LONG { kRemoveObjectCase = 0, kObjectID = 1, kCaseName = 2 };
  explicit RemoveCaseParser(Main* service) : service_(service) {}

  const SAXSchemaEntry* GetSchema() override;
  // The parser handles the request element itself.
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;
  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: removes the object from the case.
  HRESULT End(LONG id) override;

 private:
  Main* service_;
  LONG objectId_ = 0;
  std::u16string caseName_;
};
