# Build settings are checked when the project is configured: a key that does not decode would
# otherwise build fine and quietly turn every update away.

# Stops configuring unless `text` is the Base64 of a minisign public-key file: a comment line,
# then the Base64 of "Ed", an 8-byte key id and a 32-byte Ed25519 key.
function(palmora_check_update_pubkey setting text)
  find_program(palmora_python python3 REQUIRED)
  execute_process(
    COMMAND "${palmora_python}" -c [[
import base64, binascii, sys
try:
    text = base64.b64decode(sys.argv[1], validate=True).decode('utf-8')
except (binascii.Error, UnicodeDecodeError):
    sys.exit('is not the Base64 text of a minisign public-key file')
lines = text.splitlines()
if len(lines) < 2 or not lines[0].startswith('untrusted comment:'):
    sys.exit('does not hold a minisign public key: the comment line and the key line are missing')
try:
    key = base64.b64decode(lines[1].strip(), validate=True)
except binascii.Error:
    sys.exit('holds a key line that is not Base64')
if len(key) != 42 or key[:2] != b'Ed':
    sys.exit('holds a key that is no minisign Ed25519 public key (42 bytes starting with "Ed")')
]] "${text}"
    RESULT_VARIABLE failed
    ERROR_VARIABLE problem
    ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "${setting} ${problem}.")
  endif()
endfunction()

# Stops configuring unless `address` is an absolute http or https address with a host.
function(palmora_check_app_url setting address)
  if(NOT address MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://[^/?#@ ]+(/[^ ]*)?$")
    message(FATAL_ERROR "${setting} must be an absolute http or https address such as "
                        "https://app.example.com/, not \"${address}\".")
  endif()
endfunction()
