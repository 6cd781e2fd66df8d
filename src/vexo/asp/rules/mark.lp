% ─────────────────────────────────────────────────────────────────────────
% mark.lp — mark types, channel slots and the rules of each mark kind.
%
% Two kinds of check: a hard check derives violation(Message,Object), which
% no answer set may hold; a relaxable check derives
% relaxable_violation(Id,Object), allowed only when its external relaxed/2
% atom is true, and explained by the description/2 fact under its key.
% ─────────────────────────────────────────────────────────────────────────

% ═════════════════════════════════════════════════════════════════════════
% Mark types and channel slots
% ═════════════════════════════════════════════════════════════════════════

% ── The mark types (the last one is a placeholder) ───────────────────────
markType(point).
markType(node).
markType(line).
markType(unigrid).
markType(contour).
markType(surface).
markType(voxel).
markType(bar).
markType(histogram).
markType(meshcell).
markType(box).
markType(sector).
markType(text).
markType(choropleth).
markType(candle).
markType(flow).
markType(parallel).
markType(partition).
markType(vector).
markType(not_implemented_yet).

% ── Type of a mark: at least one; minimality keeps a given type alone and
% gives an untyped mark exactly one ───────────────────────────────────────
mark(M,T) : markType(T) :- mark(M).

has_mark_type(M) :- mark(M,T), markType(T).
violation("mark is missing a type",mark(M)) :- mark(M), not has_mark_type(M).

% ── Attributes of the untyped mark carry over to the typed mark ──────────
attribute(mark(M,T),REL,VALUE) :- attribute(mark(M),REL,VALUE), mark(M,T).
violation("mark attribute is defined without a mark type",mark(M,T)) :-
    attribute(mark(M),REL,VALUE), mark(M,T), markType(T), not attribute(mark(M,T),REL,VALUE).

% ── Common slots: exactly one channel of the slot's kind bound to a field
% (the empty channel of the kind is always a candidate) ──────────────────
1 { attribute(mark(M,T),x,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,T).
1 { attribute(mark(M,T),y,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,T).
1 { attribute(mark(M,T),z,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,T).
1 { attribute(mark(M,T),color,channel(C,color)) : channel(C,color), attribute(channel(C,color),fieldId,f(D,F)) } 1 :- mark(M,T).
1 { attribute(mark(M,T),time,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,T).

violation("mark is missing an x attribute",mark(M,T)) :- mark(M,T), not attribute(mark(M,T),x,_).
violation("mark is missing a y attribute",mark(M,T)) :- mark(M,T), not attribute(mark(M,T),y,_).
violation("mark is missing a z attribute",mark(M,T)) :- mark(M,T), not attribute(mark(M,T),z,_).
violation("mark is missing a color attribute",mark(M,T)) :- mark(M,T), not attribute(mark(M,T),color,_).
violation("mark is missing a time attribute",mark(M,T)) :- mark(M,T), not attribute(mark(M,T),time,_).

% ── Channels used by marks exist ─────────────────────────────────────────
channel(C,T) :- attribute(mark(M,MT),REL,channel(C,T)).

% ── Name ─────────────────────────────────────────────────────────────────
attribute(mark(M,T),name,M) :- mark(M,T).
violation("mark is missing a name attribute",mark(M,T)) :- mark(M,T), not attribute(mark(M,T),name,_).

% ── One value per attribute (the marker undesired excepted) ──────────────
violation("Mark have duplicated attributes",mark(M,T,REL)) :-
    attribute(mark(M,T),REL,V1), attribute(mark(M,T),REL,V2),
    V1 != V2, V1 != undesired, V2 != undesired.

% ── Excluded slots end with an empty channel ─────────────────────────────
1 { attribute(mark(M,T),REL,channel(EMPTY_C,EMPTY_T)) : empty(channel(EMPTY_C,EMPTY_T)) } 1 :-
    attribute(mark(M,T),REL,undesired).

% ── Checks between marks ─────────────────────────────────────────────────
relaxable_violation("two_mark_same_name",M) :- mark(M,T1), mark(M,T2), T1 != T2.

relaxable_violation("two_marks_mix_continuous_and_discrete_spatial_channels",marks(M1,M2,REL)) :-
    spatial(REL),
    attribute(mark(M1,T1),REL,channel(C1,numeric)), attribute(mark(M2,T2),REL,channel(C2,numeric)), M1 < M2,
    attribute(channel(C1,numeric),discrete,D1), attribute(channel(C2,numeric),discrete,D2), D1 != D2,
    attribute(channel(C1,numeric),fieldId,F1), F1 != f(0,0),
    attribute(channel(C2,numeric),fieldId,F2), F2 != f(0,0).

relaxable_violation("two_mark_mix_different_spatial_discrete_channels",marks(M1,M2,REL)) :-
    spatial(REL),
    attribute(mark(M1,T1),REL,channel(C1,numeric)), attribute(mark(M2,T2),REL,channel(C2,numeric)), M1 < M2,
    attribute(channel(C1,numeric),discrete,1), attribute(channel(C2,numeric),discrete,1),
    attribute(channel(C1,numeric),fieldId,F1), F1 != f(0,0),
    attribute(channel(C2,numeric),fieldId,F2), F2 != f(0,0), F1 != F2.

relaxable_violation("two_marks_mix_2D_3D",marks(M1,M2)) :-
    attribute(mark(M1,T1),z,channel(C1,K1)), attribute(channel(C1,K1),fieldId,f(0,0)),
    attribute(mark(M2,T2),z,channel(C2,K2)), attribute(channel(C2,K2),fieldId,F2), F2 != f(0,0),
    M1 != M2.

description("two_mark_same_name","Each mark must have a unique name. If two marks share the same name, it can lead to confusion when trying to reference or manipulate them.").
description("two_marks_mix_continuous_and_discrete_spatial_channels","For x,y,z you can't mix marks (at least in the same visualization) that associate those axes (x and x, or y and y, or z and z) beging one discrete and the other one continuous. You can have x and y or z mixing both in the same visualization but you can't mix their equivalent in another mark. [NOTE FOR LLM]: IF THIS VIOLATION IS TRIGGERED TRY TO DESCRIBE THE OTHERS ONES FIRST AND TALK ABOUT THIS ONE ONLY IF IT BRING MORE EXPLANATION TO THE PROBLEM.").
description("two_mark_mix_different_spatial_discrete_channels","For x,y,z you can't mix marks (at least in the same visualization) that associate those axes (x and x, or y and y, or z and z) beging both discrete but with different discrete values.").
description("two_marks_mix_2D_3D","For x,y,z you can't mix marks (at least in the same visualization) involving channel associated to those axes that are not both either 2D or 3D.").

% ── Three-dimensional marks ──────────────────────────────────────────────
is_3d(M) :-
    attribute(mark(M,T),x,channel(CX,numeric)), not empty(channel(CX,numeric)),
    attribute(mark(M,T),y,channel(CY,numeric)), not empty(channel(CY,numeric)),
    attribute(mark(M,T),z,channel(CZ,numeric)), not empty(channel(CZ,numeric)).

% ── Kind-specific slots ──────────────────────────────────────────────────
% point
1 { attribute(mark(M,point),shape,channel(C,shape)) : channel(C,shape), attribute(channel(C,shape),fieldId,f(D,F)) } 1 :- mark(M,point).
1 { attribute(mark(M,point),size,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,point).
violation("PointMark is missing a shape attribute",mark(M,point)) :- mark(M,point), not attribute(mark(M,point),shape,_).
violation("PointMark is missing a size attribute",mark(M,point)) :- mark(M,point), not attribute(mark(M,point),size,_).

% node (its graph slots need fields of the right names: no empty candidate)
1 { attribute(mark(M,node),shape,channel(C,shape)) : channel(C,shape), attribute(channel(C,shape),fieldId,f(D,F)) } 1 :- mark(M,node).
1 { attribute(mark(M,node),size,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,node).
1 { attribute(mark(M,node),sources,channel(C,numeric)) :
      channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)), attribute(f(D,F),name,"source_node_id") } 1 :- mark(M,node).
1 { attribute(mark(M,node),targets,channel(C,numeric)) :
      channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)), attribute(f(D,F),name,"target_node_id") } 1 :- mark(M,node).
1 { attribute(mark(M,node),nodeProperties,channel(C,numeric)) :
      channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)), attribute(f(D,F),name,"properties"),
      attribute(rd(D),field,f(D,F_NODE)), attribute(f(D,F_NODE),name,"node_id") } 1 :- mark(M,node).
violation("Node is missing a shape attribute",mark(M,node)) :- mark(M,node), not attribute(mark(M,node),shape,_).
violation("Node is missing a size attribute",mark(M,node)) :- mark(M,node), not attribute(mark(M,node),size,_).
violation("Node is missing a sources attribute",mark(M,node)) :- mark(M,node), not attribute(mark(M,node),sources,_).
violation("Node is missing a targets attribute",mark(M,node)) :- mark(M,node), not attribute(mark(M,node),targets,_).
violation("Node is missing a nodeProperties attribute",mark(M,node)) :- mark(M,node), not attribute(mark(M,node),nodeProperties,_).

% line: size may be the empty channel; bands are offered only while absent,
% so a band never appears unless the input gives it
{ attribute(mark(M,line),size,channel(empty_nch,numeric)) } :- mark(M,line).
{ attribute(mark(M,line),upper_y,channel(empty_nch,numeric)) } :- mark(M,line), not attribute(mark(M,line),upper_y,_).
{ attribute(mark(M,line),lower_y,channel(empty_nch,numeric)) } :- mark(M,line), not attribute(mark(M,line),lower_y,_).
relaxable_violation("LineMark is missing a size attribute",mark(M,line)) :- mark(M,line), not attribute(mark(M,line),size,_).

% meshcell
1 { attribute(mark(M,meshcell),cells,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,meshcell).
violation("MeshCellMark is missing a 'cells' attribute",mark(M,meshcell)) :- mark(M,meshcell), not attribute(mark(M,meshcell),cells,_).

% choropleth: only the input can give the geometry
violation("Choropleth is missing a 'geometry' attribute",mark(M,choropleth)) :-
    mark(M,choropleth), not attribute(mark(M,choropleth),geometry,_).

% candle
1 { attribute(mark(M,candle),high,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,candle).
1 { attribute(mark(M,candle),low,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,candle).
relaxable_violation("candle_missing_high_attribute",mark(M,candle)) :- mark(M,candle), not attribute(mark(M,candle),high,_).
relaxable_violation("candle_missing_low_attribute",mark(M,candle)) :- mark(M,candle), not attribute(mark(M,candle),low,_).

% flow
1 { attribute(mark(M,flow),source,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,flow).
1 { attribute(mark(M,flow),target,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,flow).
relaxable_violation("Flow is missing a source attribute",mark(M,flow)) :- mark(M,flow), not attribute(mark(M,flow),source,_).
relaxable_violation("Flow is missing a target attribute",mark(M,flow)) :- mark(M,flow), not attribute(mark(M,flow),target,_).

% parallel: further dimensions from the document's own channels, or empty
1 { attribute(mark(M,parallel),dim4,channel(C,numeric)) : original(channel(C,numeric)), attribute(channel(C,numeric),fieldId,f(D,F));
    attribute(mark(M,parallel),dim4,channel(empty_nch,numeric)) } 1 :- mark(M,parallel).
1 { attribute(mark(M,parallel),dim5,channel(C,numeric)) : original(channel(C,numeric)), attribute(channel(C,numeric),fieldId,f(D,F));
    attribute(mark(M,parallel),dim5,channel(empty_nch,numeric)) } 1 :- mark(M,parallel).
1 { attribute(mark(M,parallel),dim6,channel(C,numeric)) : original(channel(C,numeric)), attribute(channel(C,numeric),fieldId,f(D,F));
    attribute(mark(M,parallel),dim6,channel(empty_nch,numeric)) } 1 :- mark(M,parallel).
relaxable_violation("Parallel is missing a dim4 attribute",mark(M,parallel)) :- mark(M,parallel), not attribute(mark(M,parallel),dim4,_).
relaxable_violation("Parallel is missing a dim5 attribute",mark(M,parallel)) :- mark(M,parallel), not attribute(mark(M,parallel),dim5,_).
relaxable_violation("Parallel is missing a dim6 attribute",mark(M,parallel)) :- mark(M,parallel), not attribute(mark(M,parallel),dim6,_).

% partition
1 { attribute(mark(M,partition),parent,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,partition).
relaxable_violation("partition_missing_parent_attribute",mark(M,partition)) :- mark(M,partition), not attribute(mark(M,partition),parent,_).

% vector
1 { attribute(mark(M,vector),u,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,vector).
1 { attribute(mark(M,vector),v,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,vector).
1 { attribute(mark(M,vector),w,channel(C,numeric)) : channel(C,numeric), attribute(channel(C,numeric),fieldId,f(D,F)) } 1 :- mark(M,vector).
violation("VectorField is missing a u attribute",mark(M,vector)) :- mark(M,vector), not attribute(mark(M,vector),u,_).
violation("VectorField is missing a v attribute",mark(M,vector)) :- mark(M,vector), not attribute(mark(M,vector),v,_).
violation("VectorField is missing a w attribute",mark(M,vector)) :- mark(M,vector), not attribute(mark(M,vector),w,_).

description("LineMark is missing a size attribute","Line marks need a size attribute to define the thickness of the line. Without a size attribute, the line may not be rendered correctly or may default to an undesired thickness, affecting the readability and aesthetics of the visualization.").
description("candle_missing_high_attribute","Candlestick charts require both high and low attributes to accurately represent the price movements within a given time period.").
description("candle_missing_low_attribute","Candlestick charts require both high and low attributes to accurately represent the price movements within a given time period.").
description("flow_source_target_required","Sankey diagrams require both source and target attributes to define the flow between nodes. The source attribute specifies the starting point of the flow, while the target attribute specifies the endpoint. Without these attributes, the diagram cannot accurately represent the relationships and movements between different entities. Therefore, it is essential that both source and target attributes are provided for a valid Sankey diagram.").
description("parallel_dim4_optional","The dim4 attribute in parallel coordinates/categories is optional and can be left empty if not needed. Parallel plots can function effectively with just the x and y dimensions, and additional dimensions (dim4, dim5, dim6) can be added as needed for more complex comparisons. If dim4 is not used, it should be set to an empty channel to avoid confusion and maintain clarity in the visualization.").
description("parallel_dim5_optional","The dim5 attribute in parallel coordinates/categories is optional and can be left empty if not needed. Parallel plots can function effectively with just the x and y dimensions, and additional dimensions (dim4, dim5, dim6) can be added as needed for more complex comparisons. If dim5 is not used, it should be set to an empty channel to avoid confusion and maintain clarity in the visualization.").
description("parallel_dim6_optional","The dim6 attribute in parallel coordinates/categories is optional and can be left empty if not needed. Parallel plots can function effectively with just the x and y dimensions, and additional dimensions (dim4, dim5, dim6) can be added as needed for more complex comparisons. If dim6 is not used, it should be set to an empty channel to avoid confusion and maintain clarity in the visualization.").
description("partition_missing_parent_attribute","Partition marks require a parent attribute to define the hierarchical structure. The parent attribute specifies the parent node for each element, enabling the visualization to accurately represent the hierarchy. Without a parent attribute, the partition mark cannot correctly display the hierarchical relationships.").

% Box and partition marks always draw flat: their z is the empty channel.
attribute(mark(M,box),z,channel(empty_nch,numeric)) :- mark(M,box).
attribute(mark(M,partition),z,channel(empty_nch,numeric)) :- mark(M,partition).

% ── Placeholder type ─────────────────────────────────────────────────────
relaxable_violation("Mark_type_not_implemented_yet",mark(M,MT)) :- mark(M,MT), MT = not_implemented_yet.
description("Mark_type_not_implemented_yet","This type of mark is not implemented yet. Please choose another type of mark.").

% ═════════════════════════════════════════════════════════════════════════
% Rules of each mark kind
%
% Settings: each offers its default with a bound and has a hard check that
% it is present; a value given in the input stays (two values are refused).
% Four tests of emptiness occur and differ: the slot holds exactly
% channel(empty_nch,numeric); the channel is empty/1; the channel's field
% is f(0,0); the channel identity is empty_nch or empty_cch.
% ═════════════════════════════════════════════════════════════════════════

% ── Data-set signatures ──────────────────────────────────────────────────
has_volume_field(D) :- attribute(f(D,F1),name,"color_value"), attribute(f(D,F2),name,"position_z").
has_image_field(D) :-
    attribute(f(D,F1),name,"position_x"), attribute(f(D,F2),name,"position_y"),
    attribute(f(D,F3),name,"color_value"), not has_volume_field(D).

% ── Point ────────────────────────────────────────────────────────────────
relaxable_violation("pointMark_size_shouldnt_be_datetime",mark(M,point)) :-
    attribute(mark(M,point),size,channel(C,numeric)),
    attribute(channel(C,numeric),fieldId,F), attribute(F,dataType,"DATETIME").
description("pointMark_size_shouldnt_be_datetime","The size attribute of a point mark represents a numeric value that determines the size of the points. Using a DATETIME field for size would not make sense, as it cannot be interpreted as a numeric size value.").

% ── Node ─────────────────────────────────────────────────────────────────
relaxable_violation("Node is using a non-empty spatial channel",mark(M,node)) :-
    spatial(REL), attribute(mark(M,node),REL,channel(C,T)),
    attribute(channel(C,T),fieldId,F), F != f(0,0).
description("Node is using a non-empty spatial channel","Node for now doesn't use xyz coordinates to fix their positions. For now we don't use them but we will in a future version.").

% ── Line ─────────────────────────────────────────────────────────────────
relaxable_violation("line_shouldnt_be_3D",mark(M,line)) :- mark(M,line), is_3d(M).
relaxable_violation("traceglyphs_need_continuous_y_channel",mark(M,line)) :-
    attribute(mark(M,line),y,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("traceglyphs_need_discrete_color_channel",mark(M,line)) :-
    attribute(mark(M,line),color,channel(C,T)), attribute(channel(C,T),discrete,0), not empty(channel(C,T)).
relaxable_violation("line_upper_y_must_be_continuous",mark(M,line)) :-
    attribute(mark(M,line),upper_y,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("line_lower_y_must_be_continuous",mark(M,line)) :-
    attribute(mark(M,line),lower_y,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("line_upper_y_must_not_be_datetime",mark(M,line)) :-
    attribute(mark(M,line),upper_y,channel(C,T)), attribute(channel(C,T),fieldId,F), attribute(F,dataType,"DATETIME").
relaxable_violation("line_lower_y_must_not_be_datetime",mark(M,line)) :-
    attribute(mark(M,line),lower_y,channel(C,T)), attribute(channel(C,T),fieldId,F), attribute(F,dataType,"DATETIME").
relaxable_violation("line_band_requires_both",mark(M,line)) :-
    attribute(mark(M,line),upper_y,_), not attribute(mark(M,line),lower_y,_).
relaxable_violation("line_band_requires_both",mark(M,line)) :-
    attribute(mark(M,line),lower_y,_), not attribute(mark(M,line),upper_y,_).
description("line_shouldnt_be_3D","3D Line charts often result in visualizations that are difficult to interpret. To maintain clarity and readability, it is preferable that the z-axis channel is left empty for line charts.").
description("traceglyphs_need_continuous_y_channel","A line chart is almost never suitable for a categorical variable on the Y-axis, unless it is a time series showing a change in state. A box plot might be more relevant to compare distributions across categories.").
description("traceglyphs_need_discrete_color_channel","For now we don't handle varying colors along a single line. So currently we only support discrete colors as a way to separate groups.").
description("line_upper_y_must_be_continuous","Upper band channel for a line mark must be a continuous numeric field.").
description("line_lower_y_must_be_continuous","Lower band channel for a line mark must be a continuous numeric field.").
description("line_upper_y_must_not_be_datetime","Upper band channel represents a numeric bound (e.g. confidence interval). A DATETIME field cannot be used as a numeric upper bound.").
description("line_lower_y_must_not_be_datetime","Lower band channel represents a numeric bound (e.g. confidence interval). A DATETIME field cannot be used as a numeric lower bound.").
description("line_band_requires_both","If an upper_y band is specified, a lower_y band must also be specified, and vice versa.").

% ── Uniform grid ─────────────────────────────────────────────────────────
1 { attribute(mark(M,unigrid),interpolation,"GAUSSIAN"); attribute(mark(M,unigrid),interpolation,"NONE") } 1 :- mark(M,unigrid).
{ attribute(mark(M,unigrid),resolution,30) } 1 :- mark(M,unigrid).
{ attribute(mark(M,unigrid),radius,8) } 1 :- mark(M,unigrid).
{ attribute(mark(M,unigrid),influence,10) } 1 :- mark(M,unigrid).
violation("UniGridMark is missing an interpolation attribute",mark(M,unigrid)) :- mark(M,unigrid), not attribute(mark(M,unigrid),interpolation,_).
violation("UniGridMark is missing a resolution attribute",mark(M,unigrid)) :- mark(M,unigrid), not attribute(mark(M,unigrid),resolution,_).
violation("UniGridMark is missing a radius attribute",mark(M,unigrid)) :- mark(M,unigrid), not attribute(mark(M,unigrid),radius,_).
violation("UniGridMark is missing an influence attribute",mark(M,unigrid)) :- mark(M,unigrid), not attribute(mark(M,unigrid),influence,_).

% ── Contour ──────────────────────────────────────────────────────────────
1 { attribute(mark(M,contour),interpolation,"GAUSSIAN"); attribute(mark(M,contour),interpolation,"NONE") } 1 :- mark(M,contour).
{ attribute(mark(M,contour),resolution,10) } 1 :- mark(M,contour).
{ attribute(mark(M,contour),radius,20) } 1 :- mark(M,contour).
{ attribute(mark(M,contour),influence,10) } 1 :- mark(M,contour).
{ attribute(mark(M,contour),fill,"LINES"); attribute(mark(M,contour),fill,"HYBRID"); attribute(mark(M,contour),fill,"FILLED") } 1 :- mark(M,contour).
{ attribute(mark(M,contour),delta,5) } 1 :- mark(M,contour).
violation("Contour is missing an interpolation attribute",mark(M,contour)) :- mark(M,contour), not attribute(mark(M,contour),interpolation,_).
violation("Contour is missing a resolution attribute",mark(M,contour)) :- mark(M,contour), not attribute(mark(M,contour),resolution,_).
violation("Contour is missing a radius attribute",mark(M,contour)) :- mark(M,contour), not attribute(mark(M,contour),radius,_).
violation("Contour is missing an influence attribute",mark(M,contour)) :- mark(M,contour), not attribute(mark(M,contour),influence,_).
violation("Contour is missing a fill attribute",mark(M,contour)) :- mark(M,contour), not attribute(mark(M,contour),fill,_).
violation("Contour is missing a delta attribute",mark(M,contour)) :- mark(M,contour), not attribute(mark(M,contour),delta,_).
relaxable_violation("contour_require_continuous_spatial_channel",mark(M,contour)) :-
    spatial(REL), attribute(mark(M,contour),REL,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("contour_require_continuous_color_channel",mark(M,contour)) :-
    attribute(mark(M,contour),color,channel(C,T)), attribute(channel(C,T),discrete,1).
description("contour_require_continuous_spatial_channel","Contour plots compute iso-lines from continuous spatial data. Using a discrete spatial channel can lead to incorrect label rendering and misinterpretation of the data, as it may suggest distinct categories rather than smooth iso-lines.").
description("contour_require_continuous_color_channel","Contour plots are designed to represent continuous iso values. Using a discrete color channel can lead to misinterpretation of the data, as it may suggest distinct categories rather than a smooth gradient.").

% ── Surface (the influence default is a text) ────────────────────────────
1 { attribute(mark(M,surface),interpolation,"GAUSSIAN"); attribute(mark(M,surface),interpolation,"NONE") } 1 :- mark(M,surface).
{ attribute(mark(M,surface),resolution,39) } 1 :- mark(M,surface).
{ attribute(mark(M,surface),radius,20) } 1 :- mark(M,surface).
{ attribute(mark(M,surface),influence,"0.783") } 1 :- mark(M,surface).
violation("Surface is missing an interpolation attribute",mark(M,surface)) :- mark(M,surface), not attribute(mark(M,surface),interpolation,_).
violation("Surface is missing a resolution attribute",mark(M,surface)) :- mark(M,surface), not attribute(mark(M,surface),resolution,_).
violation("Surface is missing a radius attribute",mark(M,surface)) :- mark(M,surface), not attribute(mark(M,surface),radius,_).
violation("Surface is missing an influence attribute",mark(M,surface)) :- mark(M,surface), not attribute(mark(M,surface),influence,_).
relaxable_violation("surface_require_continuous_color_channel",mark(M,surface)) :-
    attribute(mark(M,surface),color,channel(C,color)), attribute(channel(C,color),discrete,1).
relaxable_violation("surface_require_non_empty_y_channel",mark(M,surface)) :-
    attribute(mark(M,surface),y,channel(C,T)), empty(channel(C,T)).
description("surface_require_continuous_color_channel","Surface plots are designed to represent continuous data distributions. Using a discrete color channel can lead to misinterpretation of the data, as it may suggest distinct categories rather than a smooth surface.").
description("surface_require_non_empty_y_channel","Surface plots require that at least y is associated to a variable that vary. If there is no variation the main component of the visualization that is depth will be constant making the visualization useless.").

% ── Mesh cells ───────────────────────────────────────────────────────────
relaxable_violation("MeshCellMark is using a null 'cells' channel",mark(M,meshcell)) :-
    attribute(mark(M,meshcell),cells,channel(empty_nch,numeric)).
relaxable_violation("MeshCellMark is not using a CELL_POINTS 'cells' channel",mark(M,meshcell)) :-
    attribute(mark(M,meshcell),cells,channel(C,T)), attribute(channel(C,T),fieldId,F), field(F),
    not attribute(F,name,"CELL_POINTS").
description("MeshCellMark is using a null 'cells' channel","MeshCellMark requires a valid 'cells' channel to define the cells that will be visualized. Using an empty or null channel means there is no data to represent, making the visualization ineffective.").
description("MeshCellMark is not using a CELL_POINTS 'cells' channel","MeshCellMark requires that the 'cells' channel is associated with the field named 'CELL_POINTS'. This ensures that the mark correctly represents the mesh structure based on the designated cell points in the dataset. Using a different field may lead to incorrect or misleading visualizations.").

% ── Bar ──────────────────────────────────────────────────────────────────
relaxable_violation("bar_XY_shouldnt_be_empty",mark(M,bar)) :-
    attribute(mark(M,bar),x,channel(empty_nch,numeric)), attribute(mark(M,bar),y,channel(empty_nch,numeric)).
relaxable_violation("bar_Y_shouldnt_be_empty",mark(M,bar)) :- attribute(mark(M,bar),y,channel(empty_nch,numeric)).
relaxable_violation("bar_Y_shouldnt_use_a_discrete_channel",mark(M,bar)) :-
    attribute(mark(M,bar),y,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("bar_shouldnt_be_3D",mark(M,bar)) :- mark(M,bar), is_3d(M).
relaxable_violation("bar_X_shouldnt_use_a_continuous_channel",mark(M,bar)) :-
    attribute(mark(M,bar),x,channel(C,T)), attribute(channel(C,T),discrete,0).
description("bar_XY_shouldnt_be_empty","Bar diagrams need at least x or y to be non empty").
description("bar_Y_shouldnt_be_empty","Bar Y should not be empty !").
description("bar_Y_shouldnt_use_a_discrete_channel","Bar diagrams are typically used to represent categorical data, where each bar corresponds to a distinct category or group. Using a discrete channel for the y attribute can lead to misinterpretation of the data, as it may suggest distinct categories rather than a continuous measurement.").
description("bar_shouldnt_be_3D","[NOT IMPLEMENTED YET] For now, we do not support 3D Bar charts. This is a feature that will be implemented soon.").
description("bar_X_shouldnt_use_a_continuous_channel","Bar diagrams are typically used to represent categorical data, where each bar corresponds to a distinct category or group. Using a continuous channel for the x attribute can lead to misinterpretation of the data, as it may suggest a continuous measurement rather than distinct categories. To use a continuous channel it is better to do an histogram").

% ── Histogram ────────────────────────────────────────────────────────────
{ attribute(mark(M,histogram),bins,0) } 1 :- mark(M,histogram).
violation("Histogram is missing a bins attribute",mark(M,histogram)) :- mark(M,histogram), not attribute(mark(M,histogram),bins,_).
relaxable_violation("histogram_X_shouldnt_be_empty",mark(M,histogram)) :- attribute(mark(M,histogram),x,channel(empty_nch,numeric)).
relaxable_violation("histogram_Z_should_be_empty",mark(M,histogram)) :-
    mark(M,histogram), not attribute(mark(M,histogram),z,channel(empty_nch,numeric)).
relaxable_violation("histogram_X_shouldnt_use_a_discrete_channel",mark(M,histogram)) :-
    attribute(mark(M,histogram),x,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("histogram_color_shouldnt_use_a_continuous_channel_if_it_is_not_an_empty_channel",mark(M,histogram)) :-
    attribute(mark(M,histogram),color,channel(C,T)), attribute(channel(C,T),discrete,0), C != empty_cch.
relaxable_violation("histogram_not_enough_data_per_category",mark(M,histogram)) :-
    attribute(mark(M,histogram),_,channel(C,T)), attribute(channel(C,T),discrete,1),
    attribute(channel(C,T),fieldId,F), attribute(F,distinctCount,DC),
    attribute(channel(C,T),dataId,D), attribute(D,rows,ROWS), ROWS <= DC.
description("histogram_X_shouldnt_be_empty","Histograms need at least x to be non empty").
description("histogram_Z_should_be_empty","Histograms are designed to represent the distribution of a single variable, typically along the x-axis. The z attribute is not applicable in this context, as histograms do not have a third dimension. Therefore, it is preferable that the z attribute is set to an empty channel to maintain the integrity and clarity of the histogram visualization.").
description("histogram_X_shouldnt_use_a_discrete_channel","Histograms are used to represent the distribution of a continuous variable by grouping data into bins. Using a discrete channel for the x attribute can lead to misinterpretation of the data, as it may suggest distinct categories rather than a continuous distribution. To accurately represent the data's distribution, it is needed to use a continuous channel for the x attribute. If not bar plot are preferred.").
description("histogram_color_shouldnt_use_a_continuous_channel_if_it_is_not_an_empty_channel","In histograms, the color attribute is often used to represent different categories or groups within the data. To maintain clarity and interpretability in the visualization, it is preferable that the color channel is discrete when it is associated with a variable. This ensures that each color distinctly represents a specific category, making it easier for viewers to understand the distribution of data across these categories. However, if the color channel is set to an empty channel, it indicates that there is no variation in color, which is acceptable in this context.").
description("histogram_not_enough_data_per_category","Histograms require multiple data points per category to compute bins and display a meaningful distribution. When the number of distinct categories equals the number of rows, each category has only one value, so there is no distribution to display. A bar chart or text mark would be more appropriate.").

% ── Box and violin ───────────────────────────────────────────────────────
{ attribute(mark(M,box),violin,1); attribute(mark(M,box),violin,0) } :- mark(M,box).
{ attribute(mark(M,box),horizontal,0) } 1 :- mark(M,box).
violation("Box plot is missing a violin attribute",mark(M,box)) :- mark(M,box), not attribute(mark(M,box),violin,_).
violation("Box plot is missing a horizontal attribute",mark(M,box)) :- mark(M,box), not attribute(mark(M,box),horizontal,_).
relaxable_violation("box_X_Y_can_not_be_discrete_or_continuous_simultaneously",mark(M,box)) :-
    attribute(mark(M,box),x,channel(CX,TX)), attribute(mark(M,box),y,channel(CY,TY)),
    attribute(channel(CX,TX),discrete,D), attribute(channel(CY,TY),discrete,D),
    CX != empty_nch, CY != empty_nch.
relaxable_violation("box_Z_should_be_empty",mark(M,box)) :-
    mark(M,box), not attribute(mark(M,box),z,channel(empty_nch,numeric)).
relaxable_violation("box_not_enough_data_per_category",mark(M,box)) :-
    attribute(mark(M,box),x,channel(C,numeric)), attribute(channel(C,numeric),discrete,1),
    attribute(channel(C,numeric),fieldId,F), attribute(F,distinctCount,DC),
    attribute(channel(C,numeric),dataId,D), attribute(D,rows,ROWS), ROWS <= DC.
relaxable_violation("box_color_shouldnt_use_continuous_channel_if_not_empty",mark(M,box)) :-
    attribute(mark(M,box),color,channel(C,T)), attribute(channel(C,T),discrete,0), C != empty_cch.
description("box_X_Y_can_not_be_discrete_or_continuous_simultaneously","In box plots, the x and y attributes are used to represent different dimensions of the data. To ensure clarity and interpretability in the visualization, it is important that both attributes are not of the same type, whether discrete or continuous. If both x and y are discrete, it can lead to confusion as it may suggest distinct categories in both dimensions, making it difficult to interpret the distribution of data. Similarly, if both x and y are continuous, it can create ambiguity in understanding the relationship between the two dimensions. Therefore, to maintain the effectiveness of the box plot, it is needed that one attribute is discrete while the other is continuous.").
description("box_Z_should_be_empty","Box plots are designed to represent the distribution of a single variable, typically along the y-axis. The z attribute is not applicable in this context, as box plots do not have a third dimension. Therefore, it is needed that the z attribute is set to an empty channel/variable.").
description("box_not_enough_data_per_category","Box plots require multiple data points per category to compute quartiles, whiskers and outliers. When the number of distinct categories equals the number of rows, each category has only one value, so there is no distribution to display. A bar chart or text mark would be more appropriate.").
description("box_color_shouldnt_use_continuous_channel_if_not_empty","In box plots, the color attribute is often used to represent different categories or groups within the data. To maintain clarity and interpretability in the visualization, it is preferable that the color channel is discrete when it is associated with a variable. This ensures that each color distinctly represents a specific category, making it easier for viewers to understand the distribution of data across these categories. If the color channel is continuous it will be weird because the viewer will not understand clearly what value is associated with the color and the relationship with the box plot.").

% ── Sector ───────────────────────────────────────────────────────────────
{ attribute(mark(M,sector),donut,0) } 1 :- mark(M,sector).
violation("pie_chart_is_missing_a_donut_attribute",mark(M,sector)) :- mark(M,sector), not attribute(mark(M,sector),donut,_).
relaxable_violation("pie_chart_x_shouldnt_use_continuous_channel",mark(M,sector)) :-
    attribute(mark(M,sector),x,channel(C,numeric)), attribute(channel(C,numeric),discrete,0).
relaxable_violation("pie_chart_y_should_use_continuous_channel",mark(M,sector)) :-
    attribute(mark(M,sector),y,channel(C,numeric)), attribute(channel(C,numeric),discrete,1).
relaxable_violation("pie_chart_z_should_use_continuous_channel",mark(M,sector)) :-
    attribute(mark(M,sector),z,channel(C,numeric)), attribute(channel(C,numeric),discrete,1).
relaxable_violation("pie_chart_color_should_use_discrete_channel",mark(M,sector)) :-
    attribute(mark(M,sector),color,channel(C,color)), attribute(channel(C,color),discrete,0).
relaxable_violation("pie_chart_cant_be_stylised_as_donut_while_using_varying_radius",mark(M,sector)) :-
    attribute(mark(M,sector),donut,1), attribute(mark(M,sector),z,channel(C,T)), not empty(channel(C,T)).
relaxable_violation("pie_chart_color_should_be_the_same_as_the_x_channel",mark(M,sector)) :-
    attribute(mark(M,sector),color,channel(CC,color)), attribute(channel(CC,color),fieldId,FC),
    attribute(mark(M,sector),x,channel(CX,numeric)), attribute(channel(CX,numeric),fieldId,FX), FC != FX.
description("pie_chart_x_shouldnt_use_continuous_channel","Pie charts are designed to represent categorical data, where each sector corresponds to a distinct category or group. Using a continuous channel for the x attribute can lead to misinterpretation of the data, as it may suggest a continuous measurement rather than distinct categories. To accurately represent the categorical nature of the data, it is needed to use a discrete channel for the x attribute.").
description("pie_chart_y_should_use_continuous_channel","In pie charts, the y attribute typically represents the size or proportion of each sector. To accurately convey this information, it is needed that the y channel is continuous. This allows for a smooth representation of proportions, making it easier for viewers to understand the relative sizes of each sector.").
description("pie_chart_z_should_use_continuous_channel","In pie charts/radar plots, the z attribute can be used to represent an additional dimension of data, such as depth or layering. To accurately convey this information, it is needed that the z channel is continuous. This allows for a smooth representation of variations in the additional dimension, making it easier for viewers to understand the relationships within the data.").
description("pie_chart_cant_be_stylised_as_donut_while_using_varying_radius","Pie charts can be stylized as donut charts by adding a hole in the center, which is controlled by the 'donut' attribute. However, if the pie chart is using a varying radius (i.e., the z attribute is associated with a variable), it creates a three-dimensional effect that conflicts with the donut style. In such cases, it is preferable to avoid using the donut style to maintain the clarity and integrity of the visualization.").
description("pie_chart_color_should_be_the_same_as_the_x_channel","In pie charts, the color of each sector is often used to represent different categories or groups. To maintain consistency and clarity in the visualization, it is preferable that the color channel corresponds to the same data as the x channel. This ensures that the color coding accurately reflects the categories being represented by the sectors, making it easier for viewers to interpret the data.").

% ── Volume and image ─────────────────────────────────────────────────────
1 { attribute(mark(M,voxel),volumetric,1); attribute(mark(M,voxel),volumetric,0) } 1 :- mark(M,voxel).
relaxable_violation("Voxel is missing a volumetric attribute",mark(M,voxel)) :- mark(M,voxel), not attribute(mark(M,voxel),volumetric,_).
description("voxel_requires_volumetric_attribute","Voxel marks require a volumetric attribute to specify whether they represent volumetric data (volumetric=true) or image data (volumetric=false). This attribute is essential for correctly interpreting and rendering the voxel mark, as it determines how the data should be visualized. Without this attribute, the system cannot accurately determine the nature of the voxel mark, leading to potential misinterpretation of the data.").
relaxable_violation("voxel_volumetric_needs_volume_data",mark(M,voxel)) :-
    attribute(mark(M,voxel),volumetric,1),
    attribute(mark(M,voxel),_,channel(C,T)), not empty(channel(C,T)),
    attribute(channel(C,T),dataId,rd(D)), not has_volume_field(D).
relaxable_violation("voxel_image_needs_image_data",mark(M,voxel)) :-
    attribute(mark(M,voxel),volumetric,0),
    attribute(mark(M,voxel),x,channel(C,numeric)), attribute(channel(C,numeric),dataId,rd(D)), not has_image_field(D).
relaxable_violation("voxel_time_is_empty",mark(M,voxel)) :-
    mark(M,voxel), not attribute(mark(M,voxel),time,channel(empty_nch,numeric)).
relaxable_violation("image_z_should_be_empty",mark(M,voxel)) :-
    attribute(mark(M,voxel),volumetric,0), not attribute(mark(M,voxel),z,channel(empty_nch,numeric)).
description("voxel_volumetric_needs_volume_data","Volumetric voxel (volumetric=true) should be used with data that has a volume signature (position_z + color_value fields).").
description("voxel_image_needs_image_data","Image voxel (volumetric=false) should be used with data that has an image signature (position_x + position_y + color_value fields, no position_z).").
description("voxel_time_is_empty","Voxel marks cannot be animated, so the time attribute should always be associated with an empty field.").
description("image_z_should_be_empty","Image voxel (volumetric=false) is 2D, so the z attribute should be empty.").

% ── Text (emptiness by the field f(0,0) only) ────────────────────────────
relaxable_violation("text_x_should_be_discrete_or_empty",mark(M,text)) :-
    attribute(mark(M,text),x,channel(C,numeric)), attribute(channel(C,numeric),discrete,0),
    attribute(channel(C,numeric),fieldId,F), F != f(0,0).
relaxable_violation("text_y_should_be_discrete_or_empty",mark(M,text)) :-
    attribute(mark(M,text),y,channel(C,numeric)), attribute(channel(C,numeric),discrete,0),
    attribute(channel(C,numeric),fieldId,F), F != f(0,0).
relaxable_violation("text_z_should_be_continuous_or_empty",mark(M,text)) :-
    attribute(mark(M,text),z,channel(C,numeric)), attribute(channel(C,numeric),discrete,1),
    attribute(channel(C,numeric),fieldId,F), F != f(0,0).
relaxable_violation("text_color_should_be_discrete_or_null",mark(M,text)) :-
    attribute(mark(M,text),color,channel(C,color)), attribute(channel(C,color),discrete,0),
    attribute(channel(C,color),fieldId,F), F != f(0,0).
relaxable_violation("labelglyph_should_not_use_spatial_channel_multiple_times",mark(M,text)) :-
    attribute(mark(M,text),x,channel(CX,numeric)), attribute(channel(CX,numeric),fieldId,F),
    attribute(mark(M,text),y,channel(CY,numeric)), attribute(channel(CY,numeric),fieldId,F),
    F != f(0,0).
relaxable_violation("text_single_value_one_row",mark(M,text)) :-
    attribute(mark(M,text),x,channel(CX,numeric)), attribute(channel(CX,numeric),fieldId,f(0,0)),
    attribute(mark(M,text),y,channel(CY,numeric)), attribute(channel(CY,numeric),fieldId,f(0,0)),
    attribute(mark(M,text),z,channel(CZ,numeric)), attribute(channel(CZ,numeric),dataId,D),
    not attribute(D,rows,1).
% More rows than the product of two discrete string categories.
relaxable_violation("avoid_high_cardinality",mark(M,text)) :-
    attribute(mark(M,text),x,channel(CX,numeric)), attribute(mark(M,text),y,channel(CY,numeric)), CX != CY,
    attribute(channel(CX,numeric),discrete,1), attribute(channel(CY,numeric),discrete,1),
    attribute(channel(CX,numeric),fieldId,FX), attribute(channel(CY,numeric),fieldId,FY), FX != FY,
    attribute(FX,dataType,"STRING"), attribute(FY,dataType,"STRING"),
    spatial(REL), attribute(mark(M,text),REL,channel(C,numeric)),
    attribute(channel(C,numeric),dataId,D), D != rd(0), attribute(D,rows,ROWS),
    attribute(FX,distinctCount,DCX), attribute(FY,distinctCount,DCY), ROWS > DCX*DCY.
% One discrete category (x or y) beside an empty one, with one row per category.
relaxable_violation("avoid_high_cardinality",mark(M,text)) :-
    attribute(mark(M,text),x,channel(C1,numeric)), attribute(channel(C1,numeric),discrete,1),
    attribute(channel(C1,numeric),fieldId,F),
    attribute(mark(M,text),y,channel(C2,numeric)), attribute(channel(C2,numeric),fieldId,f(0,0)),
    attribute(channel(C1,numeric),dataId,D), attribute(D,rows,ROWS),
    attribute(F,distinctCount,DC), ROWS <= DC.
relaxable_violation("avoid_high_cardinality",mark(M,text)) :-
    attribute(mark(M,text),y,channel(C1,numeric)), attribute(channel(C1,numeric),discrete,1),
    attribute(channel(C1,numeric),fieldId,F),
    attribute(mark(M,text),x,channel(C2,numeric)), attribute(channel(C2,numeric),fieldId,f(0,0)),
    attribute(channel(C1,numeric),dataId,D), attribute(D,rows,ROWS),
    attribute(F,distinctCount,DC), ROWS <= DC.
relaxable_violation("avoid_high_cardinality_inf_20",mark(M,text)) :-
    spatial(REL), attribute(mark(M,text),REL,channel(C,numeric)),
    attribute(channel(C,numeric),dataId,D), D != rd(0), attribute(D,rows,ROWS), ROWS > 20.
relaxable_violation("text_should_have_only_one_data_source",mark(M,text)) :-
    spatial(R1), attribute(mark(M,text),R1,channel(C1,numeric)),
    spatial(R2), attribute(mark(M,text),R2,channel(C2,numeric)),
    attribute(channel(C1,numeric),dataId,D1), attribute(channel(C2,numeric),dataId,D2), D1 != D2,
    attribute(channel(C1,numeric),fieldId,F1), F1 != f(0,0),
    attribute(channel(C2,numeric),fieldId,F2), F2 != f(0,0).
description("text_x_should_be_discrete_or_empty","Text mark uses the x axis for category, so it should be a discrete channel or an empty one.").
description("text_y_should_be_discrete_or_empty","Text mark uses the y axis for a second optional discrete category, so it should be a discrete channel or an empty one.").
description("text_z_should_be_continuous_or_empty","Text mark uses the z axis for values, so it should be a continuous channel.").
description("text_color_should_be_discrete_or_null","Text color should be a discrete channel or null.").
description("labelglyph_should_not_use_spatial_channel_multiple_times","A spatial channel (x, y, or z) should not be used more than once in a text mark. Using the same spatial channel multiple times can lead to confusion and misinterpretation of the data, as it may suggest that the same variable is being represented in multiple dimensions, which is not the case.").
description("text_single_value_one_row","When using a text mark without any category (both X and Y are empty) to display a single value, the data source must have exactly one row.").
description("avoid_high_cardinality","When using a text mark without any aggregation, number of row must be inferior to product of discrete distinct.").
description("avoid_high_cardinality_inf_20","When using a text mark without any aggregation, number of row must be inferior to 20.").
description("text_should_have_only_one_data_source","A text mark should be associated with only one data source to ensure clarity and consistency in the displayed information. Using multiple data sources can lead to confusion and misinterpretation of the text content.").

% ── Choropleth ───────────────────────────────────────────────────────────
violation("Choropleth must not be used without geo coordinates",viz(VIZNAME)) :-
    mark(M,choropleth), viz(VIZNAME), not attribute(VIZNAME,coordinates,"GEO").

% ── Candlestick ──────────────────────────────────────────────────────────
relaxable_violation("candle_x_must_not_be_empty",mark(M,candle)) :- attribute(mark(M,candle),x,channel(empty_nch,numeric)).
relaxable_violation("candle_y_must_not_be_empty",mark(M,candle)) :- attribute(mark(M,candle),y,channel(empty_nch,numeric)).
relaxable_violation("candle_z_must_not_be_empty",mark(M,candle)) :- attribute(mark(M,candle),z,channel(empty_nch,numeric)).
relaxable_violation("candle_high_must_not_be_empty",mark(M,candle)) :- attribute(mark(M,candle),high,channel(empty_nch,numeric)).
relaxable_violation("candle_low_must_not_be_empty",mark(M,candle)) :- attribute(mark(M,candle),low,channel(empty_nch,numeric)).
relaxable_violation("candle_ohlc_must_be_continuous",mark(M,candle)) :-
    attribute(mark(M,candle),y,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("candle_ohlc_must_be_continuous",mark(M,candle)) :-
    attribute(mark(M,candle),z,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("candle_ohlc_must_be_continuous",mark(M,candle)) :-
    attribute(mark(M,candle),high,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("candle_ohlc_must_be_continuous",mark(M,candle)) :-
    attribute(mark(M,candle),low,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("candle_color_should_be_discrete_or_empty",mark(M,candle)) :-
    attribute(mark(M,candle),color,channel(C,T)), attribute(channel(C,T),discrete,0), not empty(channel(C,T)).
description("candle_x_must_not_be_empty","In a candlestick chart, the x-axis typically represents time, which is essential for understanding the sequence of price movements. An empty x-axis would mean that there is no temporal context for the data, making it impossible to interpret the trends and patterns in the price movements. Therefore, it is crucial that the x attribute is not empty to ensure that the chart accurately represents the temporal aspect of the data.").
description("candle_y_must_not_be_empty","In a candlestick chart, the y-axis typically represents the opening price of the asset for each time period. An empty y-axis would mean that there is no information about the opening prices, which is crucial for understanding the price movements and trends. Therefore, it is essential that the y attribute is not empty to ensure that the chart accurately represents the opening prices of the asset.").
description("candle_z_must_not_be_empty","In a candlestick chart, the z-axis typically represents the closing price of the asset for each time period. An empty z-axis would mean that there is no information about the closing prices, which is crucial for understanding the price movements and trends. Therefore, it is essential that the z attribute is not empty to ensure that the chart accurately represents the closing prices of the asset.").
description("candle_high_must_not_be_empty","In a candlestick chart, the high attribute represents the highest price of the asset during the time period. An empty high attribute would mean that there is no information about the maximum price reached, which is crucial for understanding the price movements and trends. Therefore, it is essential that the high attribute is not empty to ensure that the chart accurately represents the price fluctuations of the asset.").
description("candle_low_must_not_be_empty","In a candlestick chart, the low attribute represents the lowest price of the asset during the time period. An empty low attribute would mean that there is no information about the minimum price reached, which is crucial for understanding the price movements and trends. Therefore, it is essential that the low attribute is not empty to ensure that the chart accurately represents the price fluctuations of the asset.").
description("candle_ohlc_must_be_continuous","Candlestick OHLC values (open, high, low, close) must be continuous numeric fields. Discrete/categorical data cannot represent price movements.").
description("candle_color_should_be_discrete_or_empty","In candlestick charts, color groups multiple instruments. A continuous color channel is unusual and may produce confusing results.").

% ── Flow (Sankey) ────────────────────────────────────────────────────────
relaxable_violation("flow_source_must_not_be_empty",mark(M,flow)) :- attribute(mark(M,flow),source,channel(empty_nch,numeric)).
relaxable_violation("flow_target_must_not_be_empty",mark(M,flow)) :- attribute(mark(M,flow),target,channel(empty_nch,numeric)).
relaxable_violation("flow_source_should_be_discrete",mark(M,flow)) :-
    attribute(mark(M,flow),source,channel(C,T)), attribute(channel(C,T),discrete,0).
relaxable_violation("flow_target_should_be_discrete",mark(M,flow)) :-
    attribute(mark(M,flow),target,channel(C,T)), attribute(channel(C,T),discrete,0).
relaxable_violation("flow_z_should_be_continuous_or_empty",mark(M,flow)) :-
    attribute(mark(M,flow),z,channel(C,T)), attribute(channel(C,T),discrete,1), not empty(channel(C,T)).
relaxable_violation("flow_color_should_be_discrete_or_empty",mark(M,flow)) :-
    attribute(mark(M,flow),color,channel(C,T)), attribute(channel(C,T),discrete,0), not empty(channel(C,T)).
% Flows read the output of a hierarchical rollup: source=parent, target=id, z=value.
relaxable_violation("flow_source_must_be_parent_column",mark(M,flow)) :-
    attribute(mark(M,flow),source,channel(C,numeric)), attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"parent").
relaxable_violation("flow_target_must_be_id_column",mark(M,flow)) :-
    attribute(mark(M,flow),target,channel(C,numeric)), attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"id").
relaxable_violation("flow_z_must_be_value_column",mark(M,flow)) :-
    attribute(mark(M,flow),z,channel(C,numeric)), attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"value").
description("flow_source_must_not_be_empty","In a Sankey diagram, the source attribute is essential for defining the starting point of the flow. An empty source would mean that there is no defined origin for the flow, which undermines the fundamental purpose of a Sankey diagram to illustrate the movement or transfer between entities. Therefore, it is crucial that the source attribute is not empty to ensure that the diagram accurately represents the relationships and movements between different entities.").
description("flow_target_must_not_be_empty","In a Sankey diagram, the target attribute is essential for defining the endpoint of the flow. An empty target would mean that there is no defined destination for the flow, which undermines the fundamental purpose of a Sankey diagram to illustrate the movement or transfer between entities. Therefore, it is crucial that the target attribute is not empty to ensure that the diagram accurately represents the relationships and movements between different entities.").
description("flow_source_should_be_discrete","Sankey source nodes should be discrete (categorical node names). Continuous source values cannot define distinct nodes.").
description("flow_target_should_be_discrete","Sankey target nodes should be discrete (categorical node names). Continuous target values cannot define distinct nodes.").
description("flow_z_should_be_continuous_or_empty","In Sankey diagrams, z represents the link weight/value and should be continuous. If empty, count-based weighting is used. Discrete z values don't make sense as flow weights.").
description("flow_color_should_be_discrete_or_empty","Sankey color should be discrete for categorical grouping of links, or empty. Continuous color on flows is confusing.").
description("flow_source_must_be_parent_column","Sankey flows read from the output of a hierarchical rollup: the 'source' channel must be bound to the field named 'parent' (the upper hierarchy level). If 'source' points at 'id' instead, the flow direction is inverted. Swap 'source' and 'target' so that source=parent, target=id, z=value.").
description("flow_target_must_be_id_column","Sankey flows read from the output of a hierarchical rollup: the 'target' channel must be bound to the field named 'id' (the lower hierarchy level / leaf node). If 'target' points at 'parent' instead, the flow direction is inverted. Swap 'source' and 'target' so that source=parent, target=id, z=value.").
description("flow_z_must_be_value_column","Sankey flows read from the output of a hierarchical rollup: the 'z' channel (link weight) must be bound to the field named 'value'. Map z to the 'value' column produced by hierarchical_rollup.").

% ── Parallel coordinates (roles holding an empty channel take no part) ───
parallel_dim(M,x,C,T) :- attribute(mark(M,parallel),x,channel(C,T)), not empty(channel(C,T)).
parallel_dim(M,y,C,T) :- attribute(mark(M,parallel),y,channel(C,T)), not empty(channel(C,T)).
parallel_dim(M,z,C,T) :- attribute(mark(M,parallel),z,channel(C,T)), not empty(channel(C,T)).
parallel_dim(M,dim4,C,T) :- attribute(mark(M,parallel),dim4,channel(C,T)), not empty(channel(C,T)).
parallel_dim(M,dim5,C,T) :- attribute(mark(M,parallel),dim5,channel(C,T)), not empty(channel(C,T)).
parallel_dim(M,dim6,C,T) :- attribute(mark(M,parallel),dim6,channel(C,T)), not empty(channel(C,T)).
relaxable_violation("parallel_x_must_not_be_empty",mark(M,parallel)) :- attribute(mark(M,parallel),x,channel(empty_nch,numeric)).
relaxable_violation("parallel_y_must_not_be_empty",mark(M,parallel)) :- attribute(mark(M,parallel),y,channel(empty_nch,numeric)).
relaxable_violation("parallel_dimensions_must_have_uniform_discrete",mark(M,parallel)) :-
    parallel_dim(M,R1,C1,T1), parallel_dim(M,R2,C2,T2), R1 != R2,
    attribute(channel(C1,T1),discrete,D1), attribute(channel(C2,T2),discrete,D2), D1 != D2.
relaxable_violation("parallel_coordinates_shouldnt_use_same_field_twice",mark(M,parallel)) :-
    parallel_dim(M,R1,C1,T1), parallel_dim(M,R2,C2,T2), R1 != R2,
    attribute(channel(C1,T1),fieldId,F), attribute(channel(C2,T2),fieldId,F).
description("parallel_x_must_not_be_empty","Parallel coordinates/categories require at least two dimensions to compare. The x attribute (first dimension) must not be empty to ensure meaningful pairwise comparisons between dimensions. A single dimension (y only) does not leverage the strengths of parallel plots and may be better represented as a different chart type.").
description("parallel_y_must_not_be_empty","Parallel coordinates/categories require at least two dimensions to compare. The y attribute (second dimension) must not be empty to ensure meaningful pairwise comparisons between dimensions. A single dimension (x only) does not leverage the strengths of parallel plots and may be better represented as a different chart type.").
description("parallel_dimensions_must_have_uniform_discrete","All parallel dimension channels (x, y, z, dim4, dim5, dim6) must be uniformly discrete or continuous. Mixing discrete and continuous dimensions in a parallel coordinates/categories plot can lead to confusion and misinterpretation of the data.").
description("parallel_coordinates_shouldnt_use_same_field_twice","In parallel coordinates, each dimension should represent a distinct variable. Using the same field for multiple dimensions can lead to redundancy and confusion in interpreting the plot. It is preferable that each dimension (x, y, z, dim4, dim5, dim6) is associated with a different field to maximize the clarity and effectiveness of the visualization.").

% ── Partition (treemap, sunburst) ────────────────────────────────────────
relaxable_violation("partition_x_must_not_be_empty",mark(M,partition)) :- attribute(mark(M,partition),x,channel(empty_nch,numeric)).
violation("partition_parent_must_not_be_empty",mark(M,partition)) :- attribute(mark(M,partition),parent,channel(empty_nch,numeric)).
violation("partition_invalid_coordinates",viz(VIZNAME)) :-
    mark(M,partition), viz(VIZNAME), attribute(VIZNAME,coordinates,"GEO").
relaxable_violation("partition_x_should_be_discrete",mark(M,partition)) :-
    attribute(mark(M,partition),x,channel(C,T)), attribute(channel(C,T),discrete,0).
relaxable_violation("partition_should_have_precise_column_names",mark(M,partition)) :-
    attribute(mark(M,partition),parent,channel(C,numeric)), attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"parent").
relaxable_violation("partition_should_have_precise_column_names",mark(M,partition)) :-
    attribute(mark(M,partition),x,channel(C,numeric)), attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"id").
relaxable_violation("partition_should_have_precise_column_names",mark(M,partition)) :-
    attribute(mark(M,partition),y,channel(C,numeric)), attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"value").
relaxable_violation("partition_parent_should_be_discrete",mark(M,partition)) :-
    attribute(mark(M,partition),parent,channel(C,T)), attribute(channel(C,T),discrete,0).
relaxable_violation("partition_y_should_be_continuous",mark(M,partition)) :-
    attribute(mark(M,partition),y,channel(C,T)), attribute(channel(C,T),discrete,1), not empty(channel(C,T)).
relaxable_violation("partition_color_discrete_only_on_id",mark(M,partition)) :-
    attribute(mark(M,partition),color,channel(CC,color)), attribute(channel(CC,color),discrete,1),
    attribute(channel(CC,color),fieldId,FC),
    attribute(mark(M,partition),x,channel(CX,numeric)), attribute(channel(CX,numeric),fieldId,FX), FC != FX.
relaxable_violation("partition_color_empty",mark(M,partition)) :-
    attribute(mark(M,partition),color,channel(C,color)), empty(channel(C,color)).
description("partition_x_must_not_be_empty","Partition marks require an x attribute to define the categories for the hierarchical structure. An empty x attribute would mean that there are no defined categories for the partition, which undermines the fundamental purpose of a partition mark to illustrate hierarchical relationships. Therefore, it is crucial that the x attribute is not empty to ensure that the diagram accurately represents the hierarchical structure of the data.").
description("partition_x_should_be_discrete","Partition labels should be discrete (categorical names for treemap tiles or sunburst sectors). Continuous labels cannot define distinct partition areas.").
description("partition_should_have_precise_column_names","Partition marks should be realized on a dataset that has precise columns for the partitioning variables (parent, id, value). This ensures that the hierarchical structure can be accurately represented. If the dataset lacks clear columns for these variables, it may indicate that the data is not well-suited for a partition mark, and another type of visualization might be more appropriate.").
description("partition_parent_should_be_discrete","Partition parent references should be discrete (categorical parent names). Continuous values cannot serve as parent identifiers.").
description("partition_y_should_be_continuous","Partition values used for sizing should be continuous numeric data. Discrete values don't map well to area proportions.").
description("partition_color_discrete_only_on_id","In partition marks (Treemap/Sunburst), discrete color is only meaningful when mapped to the id field (same as x). This produces branch-based hierarchical coloring. For other variables, use a continuous color channel to show a gradient across the hierarchy.").

% ── Vector field ─────────────────────────────────────────────────────────
comp(u).
comp(v).
comp(w).
{ attribute(mark(M,vector),scale,1) } 1 :- mark(M,vector).
{ attribute(mark(M,vector),use_arrows,1) } 1 :- mark(M,vector).
{ attribute(mark(M,vector),use_streamlines,0) } 1 :- mark(M,vector).
violation("VectorField is missing a scale attribute",mark(M,vector)) :- mark(M,vector), not attribute(mark(M,vector),scale,_).
violation("VectorField is missing a use_arrows attribute",mark(M,vector)) :- mark(M,vector), not attribute(mark(M,vector),use_arrows,_).
violation("VectorField is missing a use_streamlines attribute",mark(M,vector)) :- mark(M,vector), not attribute(mark(M,vector),use_streamlines,_).
relaxable_violation("vector_require_continuous_spatial",mark(M,vector)) :-
    spatial(REL), attribute(mark(M,vector),REL,channel(C,T)), attribute(channel(C,T),discrete,1).
relaxable_violation("vector_require_continuous_components",mark(M,vector)) :-
    attribute(mark(M,vector),u,channel(C,numeric)), attribute(channel(C,numeric),discrete,1).
relaxable_violation("vector_require_continuous_components",mark(M,vector)) :-
    attribute(mark(M,vector),v,channel(C,numeric)), attribute(channel(C,numeric),discrete,1).
relaxable_violation("vector_require_continuous_components",mark(M,vector)) :-
    attribute(mark(M,vector),w,channel(C,numeric)), attribute(channel(C,numeric),discrete,1).
relaxable_violation("vector_3d_needs_w",mark(M,vector)) :-
    attribute(mark(M,vector),z,channel(CZ,numeric)), not empty(channel(CZ,numeric)),
    attribute(mark(M,vector),w,channel(CW,numeric)), empty(channel(CW,numeric)).
relaxable_violation("vector_w_needs_3d",mark(M,vector)) :-
    attribute(mark(M,vector),w,channel(CW,numeric)), not empty(channel(CW,numeric)),
    attribute(mark(M,vector),z,channel(CZ,numeric)), empty(channel(CZ,numeric)).
relaxable_violation("vector_u_must_not_be_empty",mark(M,vector)) :- attribute(mark(M,vector),u,channel(empty_nch,numeric)).
relaxable_violation("vector_v_must_not_be_empty",mark(M,vector)) :- attribute(mark(M,vector),v,channel(empty_nch,numeric)).
relaxable_violation("vector_shouldnt_reuse_same_field_for_position_and_components",mark(M,vector)) :-
    spatial(REL), attribute(mark(M,vector),REL,channel(CR,numeric)), not empty(channel(CR,numeric)),
    comp(CMP), attribute(mark(M,vector),CMP,channel(CC,numeric)), not empty(channel(CC,numeric)), CR != CC,
    attribute(channel(CR,numeric),fieldId,F), attribute(channel(CC,numeric),fieldId,F).
description("vector_require_continuous_spatial","Vector fields require continuous spatial channels for position. Discrete spatial channels would place vectors at categorical positions, which is unusual for vector field visualizations.").
description("vector_require_continuous_components","Vector component channels (u, v, w) must be continuous numeric fields representing direction and magnitude. Discrete fields cannot represent vector components.").
description("vector_3d_needs_w","When z is defined for a vector field, the w component should also be defined for a complete 3D vector. Without w, the vectors will only have 2D direction in a 3D space.").
description("vector_w_needs_3d","When w (the z-component of a vector) is defined but z (the spatial position) is not, the vector field is missing a spatial dimension. Define z for a full 3D vector field or remove w for a 2D one.").
description("vector_u_must_not_be_empty","The u component defines the x-direction of the vector. Without it, no vectors can be drawn.").
description("vector_v_must_not_be_empty","The v component defines the y-direction of the vector. Without it, no vectors can be drawn.").
description("vector_shouldnt_reuse_same_field_for_position_and_components","In a vector field, the same field should not be used for both spatial position and vector components. This can lead to confusion and misinterpretation of the visualization. Each channel should have a distinct role to ensure clarity in representing the spatial arrangement and the direction/magnitude of the vectors.").
