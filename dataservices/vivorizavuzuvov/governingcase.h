// "GetGoverningCase": the governing case of the store, or of one object, as bare decimal text.
//
//   <GetGoverningCase/>  or  <GetGoverningCase OID="-7"/>   the store's governing case
//   <GetGoverningCase OID="1042"/>                           object 1042's governing case
#pragma once

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class GoverningCaseSchema : public SAXSchemaParser {
 public:
  enum : LONG { kGetGoverningCase = 0, kOID = 1 };
  const SAXSchemaEntry* GetSchema() override;
};

class GoverningCaseHandler : public DefaultSAXSchemaElementHandler {
 public:
  explicit GoverningCaseHandler(Main* service) : service_(service) {}

  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: sets the case id as the response text.
  HRESULT End(LONG id) override;

 private:
  Main* service_;
  LONG oid_ = -1;  // -1 or less: the store's governing case
};

class GoverningCaseMessageParser : public GoverningCaseSchema {
 public:
  explicit GoverningCaseMessageParser(Main* service) : handler_(service) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  GoverningCaseHandler handler_;
};
