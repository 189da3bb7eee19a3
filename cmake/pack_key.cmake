# The key the editor's UI pack is sealed with, and the module's copy of it.
#
# TRELK_PACK_KEY_FILE names a file of exactly 32 bytes (release builds keep
# theirs outside the repository). Unset, every tree under build/ shares
# build/pack-key, 32 bytes from /dev/urandom made once, readable by the
# owner only. The key never enters the repository: the module gets it as two
# arrays generated into this tree, a random mask and the key XOR the mask,
# which it combines each time it opens a pack.
set(TRELK_PACK_KEY_FILE "" CACHE FILEPATH "the 32-byte key the UI pack is sealed with (empty: build/pack-key)")

if(TRELK_PACK_KEY_FILE)
  set(TRELK_PACK_KEY_PATH ${TRELK_PACK_KEY_FILE})
else()
  set(TRELK_PACK_KEY_PATH ${PROJECT_SOURCE_DIR}/build/pack-key)
  if(NOT EXISTS ${TRELK_PACK_KEY_PATH})
    # Written under another name and moved into place without overwriting,
    # so two trees configured at once agree on one key.
    file(MAKE_DIRECTORY ${PROJECT_SOURCE_DIR}/build)
    execute_process(
      COMMAND sh -c "umask 077 && head -c 32 /dev/urandom > \"$1.$$\" && mv -n \"$1.$$\" \"$1\"; rm -f \"$1.$$\""
        sh ${TRELK_PACK_KEY_PATH}
      RESULT_VARIABLE made)
    if(NOT made EQUAL 0 OR NOT EXISTS ${TRELK_PACK_KEY_PATH})
      message(FATAL_ERROR "could not make the pack key ${TRELK_PACK_KEY_PATH}")
    endif()
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TRELK_PACK_KEY_PATH})

file(READ ${TRELK_PACK_KEY_PATH} key_hex HEX)
string(LENGTH "${key_hex}" key_digits)
if(NOT key_digits EQUAL 64)
  message(FATAL_ERROR "the pack key ${TRELK_PACK_KEY_PATH} must hold exactly 32 bytes")
endif()

# The mask is made once per tree, so a reconfigure rebuilds nothing.
set(mask_file ${PROJECT_BINARY_DIR}/generated/pack-key-mask)
if(NOT EXISTS ${mask_file})
  file(READ /dev/urandom mask_hex LIMIT 32 HEX)
  file(WRITE ${mask_file} ${mask_hex})
endif()
file(READ ${mask_file} mask_hex)

set(TRELK_PACK_KEY_MASK "")
set(TRELK_PACK_KEY_MASKED "")
foreach(at RANGE 0 62 2)
  string(SUBSTRING ${key_hex} ${at} 2 key_byte)
  string(SUBSTRING ${mask_hex} ${at} 2 mask_byte)
  math(EXPR masked "0x${key_byte} ^ 0x${mask_byte}" OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND TRELK_PACK_KEY_MASK "0x${mask_byte}, ")
  string(APPEND TRELK_PACK_KEY_MASKED "${masked}, ")
endforeach()
set(TRELK_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ui_pack_key_parts.h.in ${TRELK_GENERATED_DIR}/ui_pack_key_parts.h
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
unset(key_hex)
unset(masked)
