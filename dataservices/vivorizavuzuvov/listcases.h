// "ListCases": lists the ids and names of the store's cases, then those of the restricted cases (or of one
// object's cases), each case once.
//
//   <ListCases/>                                  the store's cases, then the restricted cases
//   <ListCases RestrictedCases="false"/>          only the store's cases
//   <ListCases><ObjectId>1042</ObjectId></ListCases>   the store's cases, then object 1042's cases
//
// Answer: <ListCases><Case ID="1" CaseName="Base"/>...</ListCases>, written through the response helpers.
#pragma once

#include <vector>

#include "dataservices/vivorizavuzuvov/caseidlist.h"
#include "dataservices/vivorizavuzuvov/main.h"
#include "dataservices/vivorizavuzuvov/sortedintegerset.h"
#include "globalinclude/saxschemaparser.h"

class ListCasesSchema : public SAXSchemaParser {
 public:
  enum : LONG { kObjectId = 0, kListCases = 1, kRestrictedCases = 2 };
  const SAXSchemaEntry* GetSchema() override;
};

class ListCasesHandler : public DefaultSAXSchemaElementHandler {
 public:
  explicit ListCasesHandler(Main* service) : service_(service) {}

  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  HRESULT ChildValue(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: writes the answer.
  HRESULT End(LONG id) override;

 private:
  // Writes a Case element for every id of a store list that is not written yet.
  void WriteCases(GXComException& ex, const SafeArrayOwner& caseIds);

  Main* service_;
  bool restrictedCases_ = true;
  std::vector<LONG> objectIds_;
  SortedIntegerSet written_;
};

class ListCasesMessageParser : public ListCasesSchema {
 public:
  explicit ListCasesMessageParser(Main* service) : handler_(service) {}
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;

 private:
  ListCasesHandler handler_;
};
