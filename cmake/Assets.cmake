# Icon and flag SVGs come from the npm packages pinned in package-lock.json
# (installed by scripts/setup.sh into node_modules). The lists below name the
# files the program uses; only those are compiled into Qt resources.
set(ZORV_NODE_MODULES "${PROJECT_SOURCE_DIR}/node_modules")
if(NOT EXISTS "${ZORV_NODE_MODULES}/flag-icons/flags/4x3" OR NOT EXISTS "${ZORV_NODE_MODULES}/lucide-static/icons")
    message(FATAL_ERROR "Icon packages missing: run 'bash scripts/setup.sh' (it runs 'npm ci') first.")
endif()

# zorv_add_svg_resources(<target> <resource-name> <prefix> <source-dir> <list-file>)
#   Adds <source-dir>/<name>.svg for each name in <list-file> (one per line,
#   '#' comments allowed) to <target> as :/<prefix>/<name>.svg.
function(zorv_add_svg_resources target resource prefix source_dir list_file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
    file(STRINGS "${list_file}" names REGEX "^[^#]")
    set(files "")
    foreach(name IN LISTS names)
        string(STRIP "${name}" name)
        if(name STREQUAL "")
            continue()
        endif()
        set(file "${source_dir}/${name}.svg")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${list_file}: no such SVG: ${file}")
        endif()
        list(APPEND files "${file}")
    endforeach()
    if(files)
        qt_add_resources(${target} ${resource} PREFIX "/${prefix}" BASE "${source_dir}" FILES ${files})
    endif()
endfunction()
