// The standard security handler on arbitrary objects: the /Encrypt
// dictionary, the /ID and one object to decipher, read one after another
// from the input; a dictionary as the third one becomes a stream with the
// rest of the input as its data. Once opened, enciphering the deciphered
// object and deciphering it again must give it back.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/lexer.h"
#include "pdf/parser.h"
#include "pdf/security.h"
#include "targets.h"

namespace sw::fuzz {

void securityTarget(std::string_view input) {
  using namespace sw::pdf;
  Lexer lex{input};
  Result<Object> encrypt = parseObject(lex, 10);
  if (!encrypt || !encrypt->as<Dict>()) return;
  Result<Object> id = parseObject(lex, 10);
  if (!id) return;
  Result<std::shared_ptr<const SecurityState>> security =
      openSecurity(*encrypt->as<Dict>(), id->isNull() ? nullptr : &*id, std::nullopt);
  if (!security) return;

  Result<Object> obj = parseObject(lex, 10);
  if (!obj) return;
  if (Dict* dict = obj->as<Dict>()) {
    Stream stream{std::move(*dict), nullptr, {}, {}};
    stream.setData(std::string(input.substr(lex.pos)));
    *obj = Object(std::move(stream));
  }
  const Ref ref{7, 0};
  if (decryptObject(**security, ref, *obj)) return;
  Object again = *obj;
  if (encryptObject(**security, ref, again)) return;
  check(!decryptObject(**security, ref, again) && again == *obj);
}

}  // namespace sw::fuzz
