// "DeleteCase": deletes a case by name and answers the id it had as bare decimal text.
//
//   <DeleteCase CaseName="X"/>
// Without a response to answer in, the request fails before the store is changed.
#pragma once

#include <string>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class DeleteCaseSchema : public SAXSchemaParser {
 public:
  enum : LONG { kDeleteCase = 0, kCaseName = 1 };
  const SAXSchemaEntry* GetSchema() override;
};

class DeleteCaseHandler : public DefaultSAXSchemaElementHandler {
 public:
  explicit DeleteCaseHandler(Main* service) : service_(service) {}

  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: deletes the case and answers its id.
  HRESULT End(LONG id) override;

 private:
  Main* service_;
  std::u16string caseName_;
};

class DeleteCaseMessageParser : public DeleteCaseSchema {
 public:
  explicit DeleteCaseMessageParser(Main* service) : handler_(service) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  DeleteCaseHandler handler_;
};
