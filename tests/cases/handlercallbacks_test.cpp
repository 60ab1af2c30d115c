// The element-handler callbacks of the ten case requests against their own schema tables: the request element's
// handler is given for the request element only, every attribute and child the table lists is accepted, and
// every other number is refused with E_INVALIDARG.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "dataservices/vivorizavuzuvov/assignobjectcase.h"
#include "dataservices/vivorizavuzuvov/checkforcopyobjectcase.h"
#include "dataservices/vivorizavuzuvov/copyobjectcase.h"
#include "dataservices/vivorizavuzuvov/createcase.h"
#include "dataservices/vivorizavuzuvov/deletecase.h"
#include "dataservices/vivorizavuzuvov/governingcase.h"
#include "dataservices/vivorizavuzuvov/listcases.h"
#include "dataservices/vivorizavuzuvov/removeobjectcase.h"
#include "dataservices/vivorizavuzuvov/renamecase.h"
#include "dataservices/vivorizavuzuvov/setgoverningcase.h"

namespace {

struct Request {
  const char* name;
  std::function<std::unique_ptr<SAXSchemaParser>(Main*)> make;
};

template <class Parser>
Request Of(const char* name) {
  return {name, [](Main* service) { return std::make_unique<Parser>(service); }};
}

const Request kRequests[] = {
    Of<ListCasesMessageParser>("ListCases"),
    Of<GoverningCaseMessageParser>("GetGoverningCase"),
    Of<SetGoverningCaseMessageParser>("SetGoverningCase"),
    Of<CreateCaseMessageParser>("CreateCase"),
    Of<DeleteCaseMessageParser>("DeleteCase"),
    {"RenameCase", [](Main*) { return std::make_unique<RenameCaseMessageParser>(nullptr); }},
    Of<AssignCaseParser>("AssignObjectCase"),
    Of<RemoveCaseParser>("RemoveObjectCase"),
    Of<CopyCaseParser>("CopyObjectCase"),
    Of<CheckForCopyObjectCaseParser>("CheckForCopyObjectCase"),
};

// A converted value of the type that an attribute entry of `kind` delivers.
SAXSchemaValue ValueFor(LONG kind) {
  static const OLECHAR kText[] = u"x";
  SAXSchemaValue v;
  switch (kind) {
    case SAX_SCHEMA_STRING_ATTRIBUTE:
      v.type = SAX_SCHEMA_TYPE_STRING;
      v.strVal = kText;
      v.cch = 1;
      break;
    case SAX_SCHEMA_REAL_ATTRIBUTE:
      v.type = SAX_SCHEMA_TYPE_REAL;
      v.realVal = 1.5;
      break;
    case SAX_SCHEMA_BOOL_ATTRIBUTE:
      v.type = SAX_SCHEMA_TYPE_BOOL;
      v.boolVal = false;
      break;
    default:
      v.type = SAX_SCHEMA_TYPE_INT;
      v.intVal = 5;
      break;
  }
  return v;
}

TEST(CaseHandlerCallbacks, AcceptWhatTheirTableListsAndRefuseOtherNumbers) {
  ComPtr<Main> service = Main::Create();
  for (const Request& request : kRequests) {
    SCOPED_TRACE(request.name);
    std::unique_ptr<SAXSchemaParser> parser = request.make(service.Get());
    const SAXSchemaEntry* table = parser->GetSchema();
    ASSERT_EQ(table[0].kind, SAX_SCHEMA_TABLE_START);

    // The request element: the one complex element, named after the request.
    const SAXSchemaEntry* element = nullptr;
    for (const SAXSchemaEntry* e = table + 1; e->kind != SAX_SCHEMA_TABLE_END; ++e) {
      if (e->kind == SAX_SCHEMA_COMPLEX) {
        ASSERT_EQ(element, nullptr) << "one complex element";
        element = e;
      }
    }
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Utf16ToUtf8(element->name), request.name);

    SAXSchemaElementHandler* handler = nullptr;
    ASSERT_EQ(parser->GetChildHandler(element->id, &handler), S_OK);
    ASSERT_NE(handler, nullptr);
    SAXSchemaElementHandler* other = nullptr;
    EXPECT_EQ(parser->GetChildHandler(element->id + 1, &other), E_INVALIDARG);
    EXPECT_EQ(parser->GetChildHandler(-1, &other), E_INVALIDARG);

    // Its attributes and children, as the table lists them.
    ASSERT_EQ(handler->Start(element->id), S_OK);
    std::set<LONG> attributes, children;
    for (const SAXSchemaEntry* e = element + 1; e->kind != SAX_SCHEMA_COMPLEX_END; ++e) {
      if (e->kind >= SAX_SCHEMA_STRING_ATTRIBUTE && e->kind <= SAX_SCHEMA_BOOL_ATTRIBUTE) {
        attributes.insert(e->id);
        EXPECT_EQ(handler->Attribute(e->id, ValueFor(e->kind)), S_OK) << Utf16ToUtf8(e->name);
      } else if (e->kind == SAX_SCHEMA_CHILD) {
        children.insert(e->id);
        EXPECT_EQ(handler->ChildValue(e->id, ValueFor(SAX_SCHEMA_INT_ATTRIBUTE)), S_OK) << e->id;
      }
    }
    EXPECT_FALSE(attributes.empty());
    for (LONG id = -1; id <= 8; ++id) {
      if (!attributes.count(id)) {
        EXPECT_EQ(handler->Attribute(id, ValueFor(SAX_SCHEMA_INT_ATTRIBUTE)), E_INVALIDARG) << id;
      }
      if (!children.empty() && !children.count(id)) {
        EXPECT_EQ(handler->ChildValue(id, ValueFor(SAX_SCHEMA_INT_ATTRIBUTE)), E_INVALIDARG) << id;
      }
    }
  }
}

}  // namespace
