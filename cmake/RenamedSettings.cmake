# Build settings that changed name. A build that still passes an old name gets what it asked for
# and is told the new one, rather than being quietly built with the default.

# PELLARIN_ALLOWED_ORIGIN, one origin, became the list PELLARIN_ALLOWED_ORIGINS: the old name is
# that one-element list. It stays in the cache, so it is honoured (and named) on every configure
# until it is removed. An old build tree holds the old name with the default origin: a list given
# by the new name then wins. Two different choices stop the configure.
if(DEFINED CACHE{PELLARIN_ALLOWED_ORIGIN})
    set(old_origin "$CACHE{PELLARIN_ALLOWED_ORIGIN}")
    if(PELLARIN_ALLOWED_ORIGINS STREQUAL old_origin OR
       PELLARIN_ALLOWED_ORIGINS STREQUAL PELLARIN_DEFAULT_ORIGINS)
        message(WARNING "PELLARIN_ALLOWED_ORIGIN is now PELLARIN_ALLOWED_ORIGINS (a list): "
                        "building for ${old_origin}")
        set(PELLARIN_ALLOWED_ORIGINS "${old_origin}")
    elseif(old_origin STREQUAL PELLARIN_DEFAULT_ORIGINS)
        message(WARNING "PELLARIN_ALLOWED_ORIGIN is no longer read: building for "
                        "PELLARIN_ALLOWED_ORIGINS (remove the old setting with "
                        "-UPELLARIN_ALLOWED_ORIGIN)")
    else()
        message(FATAL_ERROR "PELLARIN_ALLOWED_ORIGIN (${old_origin}) is now "
                            "PELLARIN_ALLOWED_ORIGINS, which is set to ${PELLARIN_ALLOWED_ORIGINS}: "
                            "give the origins as PELLARIN_ALLOWED_ORIGINS only "
                            "(-UPELLARIN_ALLOWED_ORIGIN)")
    endif()
endif()
