# Server addresses compiled into the program: scheme://host[:port], no trailing slash.
# The operators' public addresses, kept apart from the cache so that a build against the
# simulator can still make a program with them (the end-to-end test of the settings override).
set(VEXMORA_PUBLIC_FY4B_IMAGE_SERVER "https://img.nsmc.org.cn")
set(VEXMORA_PUBLIC_FY4A_IMAGE_SERVER "http://img.nsmc.org.cn")
set(VEXMORA_PUBLIC_FY4A_QUERY_SERVER "http://fy4.nsmc.org.cn")
set(VEXMORA_PUBLIC_FY4A_TILE_SERVER "https://satellite.nsmc.org.cn")
set(VEXMORA_PUBLIC_HIMAWARI_SERVER "http://himawari8-dl.nict.go.jp")
set(VEXMORA_PUBLIC_FY4A_SITE "http://fy4.nsmc.org.cn")
set(VEXMORA_PUBLIC_HIMAWARI_SITE "http://himawari8.nict.go.jp")
set(VEXMORA_PUBLIC_UPDATE_PAGE "http://vexmora.invalid/update.html")
# Where the Himawari-8 images were reported after the download server moved them (README,
# "When a satellite server moves"). Tried after the built-in server, only when the build keeps
# the public server: a build against another server (the simulator, a private mirror) asks that
# one alone.
set(VEXMORA_PUBLIC_HIMAWARI_MIRRORS
    "https://himawari8.nict.go.jp https://himawari.asia https://himawari8-dl.nict.go.jp/himawari.asia")

# FengYun-4B, asked before FengYun-4A (README, "Which satellite serves"). Left at its public
# default while the FengYun-4A thumbnail server is another (the simulator, a mirror), it is off,
# so such a build sends only FengYun-4A requests; empty turns it off everywhere.
set(VEXMORA_FY4B_IMAGE_SERVER "${VEXMORA_PUBLIC_FY4B_IMAGE_SERVER}" CACHE STRING
    "FengYun-4B image server (thumbnail, image list, pictures); empty: none")
set(VEXMORA_FY4A_IMAGE_SERVER "${VEXMORA_PUBLIC_FY4A_IMAGE_SERVER}" CACHE STRING "FengYun-4A thumbnail server")
set(VEXMORA_FY4A_QUERY_SERVER "${VEXMORA_PUBLIC_FY4A_QUERY_SERVER}" CACHE STRING "FengYun-4A data-time query server")
set(VEXMORA_FY4A_TILE_SERVER "${VEXMORA_PUBLIC_FY4A_TILE_SERVER}" CACHE STRING "FengYun-4A map tile server")
set(VEXMORA_HIMAWARI_SERVER "${VEXMORA_PUBLIC_HIMAWARI_SERVER}" CACHE STRING "Himawari-8 download server")
set(VEXMORA_FY4A_SITE "${VEXMORA_PUBLIC_FY4A_SITE}" CACHE STRING "FengYun-4A web site")
set(VEXMORA_HIMAWARI_SITE "${VEXMORA_PUBLIC_HIMAWARI_SITE}" CACHE STRING "Himawari-8 web site")
set(VEXMORA_UPDATE_PAGE "${VEXMORA_PUBLIC_UPDATE_PAGE}" CACHE STRING "Update page address")

# Checks the VEXMORA_* address variables as they stand in the caller's scope and writes
# acquire/CompiledEndpoints.h below `generated_dir` from them. The addresses become string
# literals, so each must be a plain address: the servers scheme://host[:port] with no path, the
# pages any http(s) address, none with a quote, a backslash or white space.
function(vexmora_configure_endpoints generated_dir)
    foreach(var VEXMORA_FY4A_IMAGE_SERVER VEXMORA_FY4A_QUERY_SERVER VEXMORA_FY4A_TILE_SERVER
                VEXMORA_HIMAWARI_SERVER)
        if(NOT "${${var}}" MATCHES "^https?://[^/\"\\\\ \t?#]+$")
            message(FATAL_ERROR "${var} must be scheme://host[:port] without a trailing slash, "
                                "not '${${var}}'")
        endif()
    endforeach()
    if(NOT "${VEXMORA_FY4B_IMAGE_SERVER}" STREQUAL ""
       AND NOT "${VEXMORA_FY4B_IMAGE_SERVER}" MATCHES "^https?://[^/\"\\\\ \t?#]+$")
        message(FATAL_ERROR "VEXMORA_FY4B_IMAGE_SERVER must be empty or scheme://host[:port] "
                            "without a trailing slash, not '${VEXMORA_FY4B_IMAGE_SERVER}'")
    endif()
    foreach(var VEXMORA_FY4A_SITE VEXMORA_HIMAWARI_SITE VEXMORA_UPDATE_PAGE)
        if(NOT "${${var}}" MATCHES "^https?://[^\"\\\\ \t]+$")
            message(FATAL_ERROR "${var} must be an http or https address, not '${${var}}'")
        endif()
    endforeach()
    if(VEXMORA_HIMAWARI_SERVER STREQUAL VEXMORA_PUBLIC_HIMAWARI_SERVER)
        set(VEXMORA_HIMAWARI_MIRRORS "${VEXMORA_PUBLIC_HIMAWARI_MIRRORS}")
    else()
        set(VEXMORA_HIMAWARI_MIRRORS "")
    endif()
    set(VEXMORA_FY4B_IMAGE_SERVER_EFFECTIVE "${VEXMORA_FY4B_IMAGE_SERVER}")
    if(VEXMORA_FY4B_IMAGE_SERVER STREQUAL VEXMORA_PUBLIC_FY4B_IMAGE_SERVER
       AND NOT VEXMORA_FY4A_IMAGE_SERVER STREQUAL VEXMORA_PUBLIC_FY4A_IMAGE_SERVER)
        set(VEXMORA_FY4B_IMAGE_SERVER_EFFECTIVE "")
    endif()
    configure_file("${PROJECT_SOURCE_DIR}/acquire/CompiledEndpoints.h.in"
                   "${generated_dir}/acquire/CompiledEndpoints.h" @ONLY)
endfunction()
